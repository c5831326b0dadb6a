// Encoding behind the frame loop: the bounded slot queue, and recordings with
// each compressor decoded back to the pictures that went in.
#include "MediaTestSupport.h"

#include "medialib/CAviWriter.h"
#include "medialib/CaptureSettings.h"
#include "medialib/EncodePipeline.h"
#include "medialib/VideoCompressor.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace {

// A sink whose writes wait at a gate, as a slow encoder would.
class GatedSink : public IFrameSink {
  public:
    // The pipeline needs a buffer for each slot, but these tests look only at the slot numbers, so
    // four bytes will do.
    int AllocSlot(FrameSlot& slot) const override {
        slot.raw.assign(4, 0);
        return 0;
    }
    int WriteSlot(const FrameSlot& slot) override {
        std::unique_lock lock(m_mutex);
        // The condition is checked before waiting, so a write that comes after Open() passes
        // straight through.
        m_cond.wait(lock, [&] { return m_open; });
        written.push_back(slot.n);
        // The number is recorded before the result is chosen, so the failing slot is in written
        // too.
        return failAt >= 0 && slot.n == failAt ? -5 : 0;
    }
    void Open() {
        {
            std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_cond.notify_all();
    }
    // The tests read this without the lock, and only after Finish() has returned.
    std::vector<std::int64_t> written;
    std::int64_t failAt = -1;

  private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    bool m_open = false;
};

// A top-down 32-bit picture: background colour with a 16 x 16 square.
std::vector<std::uint8_t> Picture(int w, int h, std::uint32_t back, std::uint32_t square, int sx,
                                  int sy) {
    std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The square covers sx to sx + 15 and sy to sy + 15; a part outside the picture is
            // simply not drawn.
            const bool in = x >= sx && x < sx + 16 && y >= sy && y < sy + 16;
            const std::uint32_t c = in ? square : back;
            std::uint8_t* p = px.data() + (std::size_t(y) * w + x) * 4;
            p[0] = std::uint8_t(c);       // blue
            p[1] = std::uint8_t(c >> 8);  // green
            p[2] = std::uint8_t(c >> 16); // red
            p[3] = 0xEE;                  // the X server's unused byte
        }
    return px;
}

// Every decoded picture of the file as top-down RGB rows (real frames only:
// empty chunks repeat nothing).
std::vector<QByteArray> Decode(const QString& file, int w, int h) {
    QProcess p;
    // With passthrough, ffmpeg hands on each decoded frame once; otherwise it could repeat frames
    // to fill the gaps that the empty slots leave in time.
    p.start(QStringLiteral("ffmpeg"), {"-v", "error", "-i", file, "-fps_mode", "passthrough", "-f",
                                       "rawvideo", "-pix_fmt", "rgb24", "-"});
    p.waitForFinished(60000);
    const QByteArray all = p.readAllStandardOutput();
    std::vector<QByteArray> frames;
    const int size = w * h * 3;
    // A rest shorter than one picture is dropped. For 160 x 120 a picture is 57600 bytes.
    for (int at = 0; at + size <= all.size(); at += size)
        frames.push_back(all.mid(at, size));
    return frames;
}

// Gives 0xRRGGBB, the layout of the colours passed to Picture, so the two compare directly.
std::uint32_t RgbAt(const QByteArray& frame, int w, int x, int y) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(frame.constData()) + (y * w + x) * 3;
    return std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
}

// Compares channel by channel, because a small error in red would be a huge one in the combined
// number.
bool Near(std::uint32_t a, std::uint32_t b, int tolerance) {
    for (int shift : {0, 8, 16})
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance)
            return false;
    return true;
}

} // namespace

TEST(EncodePipeline, FullQueueSkipsInsteadOfGrowingAndKeepsOrder) {
    GatedSink sink;
    // The gate is still closed, so no slot comes back: with three slots, numbers 0 to 2 get in and
    // the other seven calls to Acquire() return null.
    CEncodePipeline pipeline(sink, 3);
    ASSERT_EQ(pipeline.Start(), 0);
    std::vector<FrameSlot*> taken;
    for (int n = 0; n < 10; ++n) {
        FrameSlot* slot = pipeline.Acquire();
        if (!slot)
            continue; // the frame loop leaves this index empty
        pipeline.Submit(slot, n);
    }
    // Three pictures wait; the rest were refused, not queued.
    EXPECT_EQ(pipeline.Skipped(), 7);
    // An upper bound only, because the writing thread may already have taken one picture out of
    // the queue.
    EXPECT_LE(pipeline.MostQueued(), 3);
    // Must come before Finish(), which waits for the queued writes and would otherwise never
    // return.
    sink.Open();
    EXPECT_EQ(pipeline.Finish(), 0);
    EXPECT_EQ(sink.written, (std::vector<std::int64_t>{0, 1, 2}));
    EXPECT_EQ(pipeline.Written(), 3);
}

TEST(EncodePipeline, AWriteErrorIsKeptAndTheRestDropped) {
    GatedSink sink;
    sink.failAt = 1;
    sink.Open();
    CEncodePipeline pipeline(sink, 2);
    ASSERT_EQ(pipeline.Start(), 0);
    // Two slots are free at the start, so numbers 0 and 1 always get in and the failure at 1 is
    // certain. How many follow before the error shows depends on timing.
    for (int n = 0; n < 50 && pipeline.Error() == 0; ++n)
        if (FrameSlot* slot = pipeline.Acquire())
            pipeline.Submit(slot, n);
    // Finish() hands back the sink's own error code.
    EXPECT_EQ(pipeline.Finish(), -5);
    ASSERT_GE(sink.written.size(), 2u);
    EXPECT_EQ(sink.written[1], 1);
    EXPECT_EQ(sink.written.size(), 2u); // nothing written after the failure
}

TEST(EncodePipeline, RecordingsDecodeToThePicturesThatWentIn) {
    struct Case {
        const char* code;
        const char* codecName;
        int tolerance; // lossy compressors come back close, lossless exactly
    };
    const Case cases[] = {
        {"H264", "h264", 14}, {"MJPG", "mjpeg", 14}, {"ZMBV", "zmbv", 0}, {"ULRG", "utvideo", 0}};
    QTemporaryDir dir;
    // Setting KEEPDIR in the environment keeps the recordings for a look by hand.
    dir.setAutoRemove(!getenv("KEEPDIR"));
    const int w = 160, h = 120;
    const std::vector<int> indexes = {0, 1, 2, 5, 6, 9}; // 3, 4, 7, 8 left empty
    // One background for each entry of indexes.
    const std::uint32_t backs[] = {0x204080, 0x806040, 0x10C010, 0xC01010, 0x1010C0, 0xE0E020};
    int tested = 0;
    for (const Case& c : cases) {
        // The first character goes into the lowest byte, so "MJPG" becomes 0x47504A4D. The cast to
        // an unsigned byte keeps a negative char from spreading into the higher bits.
        const std::uint32_t fcc = std::uint32_t(std::uint8_t(c.code[0])) |
                                  std::uint32_t(std::uint8_t(c.code[1])) << 8 |
                                  std::uint32_t(std::uint8_t(c.code[2])) << 16 |
                                  std::uint32_t(std::uint8_t(c.code[3])) << 24;
        const VideoCompressor* comp = FindVideoCompressor(fcc);
        ASSERT_NE(comp, nullptr) << c.code;
        if (!CompressorAvailable(*comp))
            continue; // this FFmpeg lacks the encoder
        ++tested;
        const QString file = dir.filePath(QStringLiteral("%1.avi").arg(c.code));
        CAviWriter writer;
        ASSERT_EQ(writer.Open(file, *comp, 10, w, h, 9000, 4), 0) << c.code;
        {
            // The pipeline writes through the writer, so this scope finishes and destroys it
            // before the writer is closed.
            CEncodePipeline pipeline(writer, 2);
            ASSERT_EQ(pipeline.Start(), 0);
            for (std::size_t i = 0; i < indexes.size(); ++i) {
                // The square has the complement of the background and moves 8 right and 4 down
                // with each picture, so a swapped or repeated frame shows up in the samples below.
                const auto px =
                    Picture(w, h, backs[i], 0xFFFFFF - backs[i], 8 * int(i), 4 * int(i));
                FrameSlot* slot = nullptr;
                // Waits for a free slot where the frame loop would skip, since every picture has
                // to reach the file.
                while (!(slot = pipeline.Acquire()))
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                ASSERT_EQ(writer.FillFromTopDown(*slot, px.data(), w * 4, 4), 0);
                // Submits the slot number and not i; the jumps from 2 to 5 and from 6 to 9 are
                // what leave slots empty.
                pipeline.Submit(slot, indexes[i]);
            }
            ASSERT_EQ(pipeline.Finish(), 0) << c.code;
        }
        ASSERT_EQ(writer.Close(), 0) << c.code;

        QProcess probe;
        probe.start(QStringLiteral("ffprobe"),
                    {"-v", "warning", "-show_entries", "stream=codec_name,has_b_frames", "-of",
                     "csv", file});
        probe.waitForFinished(30000);
        const QString complaints = QString::fromUtf8(probe.readAllStandardError()).trimmed();
        const QString out = QString::fromUtf8(probe.readAllStandardOutput()).trimmed();
        EXPECT_TRUE(out.startsWith(QStringLiteral("stream,%1").arg(c.codecName)))
            << c.code << ": " << out.toStdString();
        if (QByteArray(c.code) == "H264") {
            EXPECT_EQ(out, "stream,h264,0"); // no B-frames
            // ffprobe reads it without a word of complaint.
            EXPECT_EQ(complaints, QString()) << complaints.toStdString();
        }

        const auto frames = Decode(file, w, h);
        // Six pictures for ten slots: the empty ones must not decode to anything.
        ASSERT_EQ(frames.size(), indexes.size()) << c.code;
        for (std::size_t i = 0; i < frames.size(); ++i) {
            const int sx = 8 * int(i), sy = 4 * int(i);
            // The centre of the square, 8 pixels from its edges, where lossy compression blurs the
            // colour least.
            EXPECT_TRUE(Near(RgbAt(frames[i], w, sx + 8, sy + 8), 0xFFFFFF - backs[i], c.tolerance))
                << c.code << " frame " << i << std::hex << " "
                << RgbAt(frames[i], w, sx + 8, sy + 8);
            // The square gets no further than x 55 and y 35, so this point and the next are
            // background in every frame.
            EXPECT_TRUE(Near(RgbAt(frames[i], w, 150, 110), backs[i], c.tolerance))
                << c.code << " frame " << i << std::hex << " " << RgbAt(frames[i], w, 150, 110);
            EXPECT_TRUE(Near(RgbAt(frames[i], w, 2, 100), backs[i], c.tolerance)) << c.code;
        }
        // The stream spans all ten slots, the empty ones as empty chunks.
        std::vector<bool> filled;
        // Only video chunks count, and a size of zero marks a slot that was left empty.
        for (const auto& [id, size] : MoviChunks(file))
            if (id.endsWith("dc") || id.endsWith("db"))
                filled.push_back(size > 0);
        EXPECT_EQ(filled, (std::vector<bool>{true, true, true, false, false, true, true, false,
                                             false, true}))
            << c.code;
    }
    // With none of the encoders present the loop would pass without having checked anything.
    EXPECT_GT(tested, 0);
}
