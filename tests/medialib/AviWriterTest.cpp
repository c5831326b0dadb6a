// The temporary AVI file: skipped time slots and the quality scale.
#include "MediaTestSupport.h"

#include "medialib/CAviWriter.h"
#include "medialib/CaptureSettings.h"
#include "medialib/FrameMemory.h"
#include "medialib/VideoCompressor.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

// Frames go into slots 0, 3 and 4, so slots 1 and 2 have to show up in the file as video chunks of
// zero length. The time of a picture in an AVI follows from its chunk's place, so leaving the
// chunks out would move the later pictures forward.
TEST(AviWriter, SkippedSlotsBecomeEmptyChunks) {
    QTemporaryDir dir;
    // Video 1 works on 4 x 4 blocks; uncompressed rows of 18 pixels are padded;
    // above full HD x264 hands its pictures out a few later.
    struct Case {
        const char* code;
        int width, height;
    };
    for (auto [code, width, height] :
         {Case{"MSVC", 20, 12}, Case{"DIB ", 18, 12}, Case{"H264", 2400, 1000}}) {
        const QString file = dir.filePath(QStringLiteral("%1.avi").arg(code).trimmed());
        // The first character goes into the lowest byte. "DIB " needs its trailing blank here,
        // while the file name above is trimmed.
        const std::uint32_t fcc =
            std::uint32_t(std::uint8_t(code[0])) | std::uint32_t(std::uint8_t(code[1])) << 8 |
            std::uint32_t(std::uint8_t(code[2])) << 16 | std::uint32_t(std::uint8_t(code[3])) << 24;
        // A compressor that can't be used on this machine is passed over without a failure.
        if (!CompressorAvailable(*FindVideoCompressor(fcc)))
            continue;
        CAviWriter w;
        ASSERT_EQ(w.Open(file, *FindVideoCompressor(fcc), 200, width, height, 7000, 200), 0)
            << code;
        auto dib = MakeDib(width, height);
        for (int n : {0, 3, 4}) {
            // The pixels start behind the 40-byte header. Each frame whitens one more colour byte
            // near the start of the first row, and the earlier ones stay white.
            dib[40 + n] = 0xFF;
            ASSERT_EQ(w.WriteFrame(n, dib.data() + 40), 0);
        }
        // The chunks are read only after Close, because pictures an encoder still holds can reach
        // the file that late.
        ASSERT_EQ(w.Close(), 0);
        const auto chunks = MoviChunks(file);
        std::vector<bool> filled;
        for (const auto& [id, size] : chunks)
            if (id.endsWith("dc") || id.endsWith("db"))
                filled.push_back(size > 0);
        EXPECT_EQ(filled, (std::vector<bool>{true, false, false, true, true})) << code;
        if (QByteArray(code) == "MSVC") {
            EXPECT_EQ(Probe(file)["0.codec_tag_string"], "MSVC");
        }
        if (QByteArray(code) == "DIB ") { // the DIB's own padded rows
            // 18 pixels of 3 bytes are 54, padded to 56 for a multiple of four, so 12 rows make
            // 672 bytes.
            EXPECT_EQ(chunks.front().second, std::uint32_t(DibRowSize(18) * 12));
        }
    }
}

TEST(AviWriter, QualityMapsOntoTheEncodersScale) {
    QTemporaryDir dir;
    auto dib = MakeDib(64, 64);
    // The bytes keep changing, which gives the encoder detail to drop. A flat picture could come
    // out at nearly the same size for each quality.
    for (std::size_t i = 40; i < dib.size(); ++i)
        dib[i] = std::uint8_t((i * 37) ^ (i >> 7));
    auto sizeAt = [&](int quality) {
        const QString file = dir.filePath(QStringLiteral("q%1.avi").arg(quality));
        CAviWriter w;
        EXPECT_EQ(w.Open(file, *FindVideoCompressor(MakeFourCC("MJPG")), 25, 64, 64, quality, 1),
                  0);
        EXPECT_EQ(w.WriteFrame(0, dib.data() + 40), 0);
        EXPECT_EQ(w.Close(), 0);
        return MoviChunks(file).front().second;
    };
    // FFmpeg's MJPEG quantiser runs the other way, with smaller numbers for better pictures, so a
    // mapping that isn't turned round fails here.
    EXPECT_GT(sizeAt(10000), sizeAt(5000));
    EXPECT_GT(sizeAt(5000), sizeAt(0));
}

TEST(AviWriter, StoredCompressorStateBecomesEncoderOptions) {
    using Options = std::vector<std::pair<std::string, std::string>>;
    auto bytes = [](const char* s) { return std::vector<std::uint8_t>(s, s + std::strlen(s)); };
    EXPECT_EQ(EncoderOptionsFromState(bytes("max_strips=1:min_strips=1")),
              (Options{{"max_strips", "1"}, {"min_strips", "1"}}));
    // The colon at the end must not add an empty pair.
    EXPECT_EQ(EncoderOptionsFromState(bytes("max_strips=2:")), (Options{{"max_strips", "2"}}));
    EXPECT_TRUE(EncoderOptionsFromState(bytes("no pairs")).empty());
    EXPECT_TRUE(EncoderOptionsFromState({0x01, 0xff, 0x00, 0x10}).empty()); // a foreign state

    // The options reach the encoder: Cinepak's strip count shows in the frames.
    QTemporaryDir dir;
    auto dib = MakeDib(64, 64);
    for (int i = 0; i < 64 * 64 * 3; ++i)
        dib[40 + std::size_t(i)] = std::uint8_t(i * 7);
    // Returns the size of the first chunk, or 0 without chunks. The picture is the same in each
    // call, so a different size comes from the state.
    auto frameBytes = [&](const char* state, const char* name) {
        CAviWriter w;
        const QString file = dir.filePath(name);
        EXPECT_EQ(w.Open(file, *FindVideoCompressor(MakeFourCC("CVID")), 200, 64, 64, 7000, 200,
                         bytes(state)),
                  0);
        EXPECT_EQ(w.WriteFrame(0, dib.data() + 40), 0);
        EXPECT_EQ(w.Close(), 0);
        const auto chunks = MoviChunks(file);
        return chunks.empty() ? 0u : chunks[0].second;
    };
    const auto one = frameBytes("max_strips=1:min_strips=1", "one.avi");
    const auto many = frameBytes("max_strips=8:min_strips=8", "many.avi");
    EXPECT_GT(one, 0u);
    EXPECT_NE(one, many);
    // A state the encoder refuses costs the state, not the recording.
    EXPECT_GT(frameBytes("max_strips=99", "refused.avi"), 0u);
}
