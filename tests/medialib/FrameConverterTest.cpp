// The conversion into the encoder's format: exact luma, exact RGB for the
// lossless codecs, the same pictures from one thread or several, and a
// lossless recording that decodes to the screen it was given; the times of
// an MP4's pictures.
#include "medialib/FrameConverter.h"
#include "medialib/CAviWriter.h"
#include "medialib/VideoCompressor.h"
#include "medialib/WaveFormat.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

// Packs the first character into the lowest byte, so "H264" gives 0x34363248. Each char goes
// through uint8_t first, because a negative char would otherwise spread its sign bits over the
// other bytes. The text must have at least four characters.
std::uint32_t MakeCode(const char* code) {
    return std::uint32_t(std::uint8_t(code[0])) | std::uint32_t(std::uint8_t(code[1])) << 8 |
           std::uint32_t(std::uint8_t(code[2])) << 16 | std::uint32_t(std::uint8_t(code[3])) << 24;
}

// Text-like edges, gradients and noise in 32-bit blue-green-red-unused rows.
std::vector<std::uint8_t> DetailedPicture(int width, int height) {
    std::vector<std::uint8_t> px(std::size_t(width) * std::size_t(height) * 4);
    // The fixed seed and the plain generator, without a distribution, give the same noise for the
    // same size on each call. That lets separate conversions of the picture be compared byte for
    // byte.
    std::mt19937 random(7);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &px[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4];
            // Lines at each 9th column and 13th row, drawn in alternate tiles of 32 x 24 pixels.
            // At y = 1, x = 36 is a stroke (36 / 32 = 1, odd), while x = 27 lies in tile 0 and
            // keeps the gradient.
            const bool stroke = (x % 9 == 0 || y % 13 == 0) && ((x / 32 + y / 24) & 1);
            p[0] = stroke ? 0 : std::uint8_t(x * 255 / width);
            // At most 63 + 127 = 190, so the sum never wraps in a byte. Stroke pixels draw no
            // random number, so changing the strokes also shifts the noise after them.
            p[1] = stroke ? 0 : std::uint8_t((random() & 63) + y * 128 / height);
            p[2] = stroke ? 20 : std::uint8_t(((x ^ y) & 8) ? 240 : 60);
            p[3] = 0;
        }
    return px;
}

// Owns one AVFrame and its buffer. Size and format must be set before av_frame_get_buffer, which
// works out the planes from them. Rows may be padded, so readers step by linesize and not by
// width.
struct Frame {
    AVFrame* f = av_frame_alloc();
    Frame(int width, int height, AVPixelFormat format) {
        f->width = width;
        f->height = height;
        f->format = format;
        av_frame_get_buffer(f, 0);
    }
    ~Frame() { av_frame_free(&f); }
};

// The luma an exact, bit-exact conversion gives.
std::vector<std::uint8_t> ExactLuma(const std::vector<std::uint8_t>& px, int width, int height) {
    Frame out(width, height, AV_PIX_FMT_YUV420P);
    // Source and target have the same size, so nothing is resized and the flags ask for precision
    // over speed. The result is the reference that the converter's luma is measured against.
    SwsContext* exact =
        sws_getContext(width, height, AV_PIX_FMT_BGR0, width, height, AV_PIX_FMT_YUV420P,
                       SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INP | SWS_BITEXACT, nullptr,
                       nullptr, nullptr);
    const std::uint8_t* src[1] = {px.data()};
    const int stride[1] = {width * 4};
    sws_scale(exact, src, stride, 0, height, out.f->data, out.f->linesize);
    sws_freeContext(exact);
    std::vector<std::uint8_t> y;
    // Copies row by row to leave out the padding, so the result is exactly width * height bytes.
    for (int r = 0; r < height; ++r)
        y.insert(y.end(), out.f->data[0] + r * out.f->linesize[0],
                 out.f->data[0] + r * out.f->linesize[0] + width);
    return y;
}

// Width and height are those of the plane, not of the picture: a chroma plane of YUV420P has half
// of each. Without the row padding, two planes can be compared as plain vectors.
std::vector<std::uint8_t> Plane(const AVFrame* f, int plane, int width, int height) {
    std::vector<std::uint8_t> out;
    for (int r = 0; r < height; ++r)
        out.insert(out.end(), f->data[plane] + r * f->linesize[plane],
                   f->data[plane] + r * f->linesize[plane] + width);
    return out;
}

// Takes b to be at least as long as a. Equal input returns 99 instead of dividing by zero. An
// error of 1 in every byte gives 10 * log10(65025), about 48 dB; 60 dB allows such an error in
// only about 6.5% of the bytes.
double PsnrDb(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        sum += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
    return sum == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * double(a.size()) / sum);
}

} // namespace

TEST(FrameConverter, KeepsLumaExactOnOneThreadOrSeveral) {
    const int w = 320, h = 240;
    const auto px = DetailedPicture(w, h);
    const auto exact = ExactLuma(px, w, h);
    std::vector<std::uint8_t> first;
    for (int threads : {1, 3}) {
        SCOPED_TRACE(threads);
        FrameConverter c;
        ASSERT_TRUE(c.Open(w, h, AV_PIX_FMT_BGR0, AV_PIX_FMT_YUV420P, threads));
        Frame out(w, h, AV_PIX_FMT_YUV420P);
        ASSERT_EQ(c.Convert(px.data(), w * 4, out.f), 0);
        const auto luma = Plane(out.f, 0, w, h);
        // The fast bilinear path scores about 41 dB on this picture.
        EXPECT_GT(PsnrDb(exact, luma), 60.0);
        // The single-thread pass runs first and stores its luma; the pass with three threads must
        // then match it byte for byte, a stricter demand than the 60 dB above.
        if (first.empty())
            first = luma;
        else
            EXPECT_EQ(luma, first);
    }
}

TEST(FrameConverter, BottomUpRowsGiveTheSamePicture) {
    const int w = 96, h = 64;
    const auto px = DetailedPicture(w, h);
    std::vector<std::uint8_t> flipped(px.size());
    const std::size_t row = std::size_t(w) * 4;
    for (int r = 0; r < h; ++r)
        std::memcpy(&flipped[std::size_t(h - 1 - r) * row], &px[std::size_t(r) * row], row);
    for (int threads : {1, 2}) {
        SCOPED_TRACE(threads);
        FrameConverter c;
        ASSERT_TRUE(c.Open(w, h, AV_PIX_FMT_BGR0, AV_PIX_FMT_GBRP, threads));
        Frame a(w, h, AV_PIX_FMT_GBRP), b(w, h, AV_PIX_FMT_GBRP);
        ASSERT_EQ(c.Convert(px.data(), w * 4, a.f), 0);
        // Starts at the last row in memory, which is the picture's top row, and steps backwards:
        // offset 63 * 384 = 24192, stride -384. The row size becomes an int before the minus,
        // since negating a size_t would wrap to a huge value.
        ASSERT_EQ(c.Convert(flipped.data() + std::size_t(h - 1) * row, -int(row), b.f), 0);
        // GBRP has three planes of full size, so w and h hold for each of them.
        for (int plane = 0; plane < 3; ++plane)
            EXPECT_EQ(Plane(a.f, plane, w, h), Plane(b.f, plane, w, h)) << plane;
    }
}

TEST(FrameConverter, ThreadsFollowThePictureAndTheCores) {
    // frameEncoder 0: x264 keeps its slices.
    struct Case {
        int width, height, cores, conversion, encoder, frameEncoder;
    };
    // The 3840 x 2160 cases show the limit set by the cores: 4, 8 and 4 threads on 16 cores, but 3
    // of each on 3 cores and 2 of each on 2. At 7680 x 4320 the conversion takes 16 threads while
    // the encoder stays at 8.
    for (const Case& c :
         {Case{1280, 720, 8, 1, 2, 0}, Case{1920, 1080, 8, 1, 2, 0}, Case{2560, 1440, 8, 2, 4, 2},
          Case{3840, 2160, 16, 4, 8, 4}, Case{3840, 2160, 3, 3, 3, 3}, Case{3840, 2160, 2, 2, 2, 2},
          Case{1920, 1080, 2, 1, 2, 0}, Case{1920, 1080, 1, 1, 1, 0},
          Case{7680, 4320, 32, 16, 8, 8}}) {
        const PictureThreads t = ThreadsForPicture(c.width, c.height, c.cores);
        EXPECT_EQ(t.conversion, c.conversion) << c.width << "x" << c.height << " on " << c.cores;
        EXPECT_EQ(t.encoder, c.encoder) << c.width << "x" << c.height << " on " << c.cores;
        EXPECT_EQ(t.frameEncoder, c.frameEncoder)
            << c.width << "x" << c.height << " on " << c.cores;
    }
    // The real number depends on the machine, so the test can ask for no more than a lower bound.
    EXPECT_GE(UsableCores(), 1);
}

// What the lossless codecs record decodes to exactly the rows they were given.
TEST(FrameConverter, LosslessRecordingsDecodeToTheScreen) {
    QTemporaryDir dir;
    const int w = 64, h = 48;
    const auto px = DetailedPicture(w, h);
    for (const char* code : {"ULRG", "ZMBV"}) {
        SCOPED_TRACE(code);
        const std::uint32_t fcc =
            std::uint32_t(std::uint8_t(code[0])) | std::uint32_t(std::uint8_t(code[1])) << 8 |
            std::uint32_t(std::uint8_t(code[2])) << 16 | std::uint32_t(std::uint8_t(code[3])) << 24;
        const VideoCompressor* compressor = FindVideoCompressor(fcc);
        ASSERT_NE(compressor, nullptr);
        if (!CompressorAvailable(*compressor))
            GTEST_SKIP() << code << " is not in this FFmpeg";
        const QString file = dir.filePath(QLatin1String(code) + QStringLiteral(".avi"));
        CAviWriter writer;
        ASSERT_EQ(writer.Open(file, *compressor, 10, w, h, 10000, 1), 0);
        FrameSlot slot;
        ASSERT_EQ(writer.AllocSlot(slot), 0);
        ASSERT_EQ(writer.FillFromTopDown(slot, px.data(), w * 4, 4), 0);
        slot.n = 0;
        ASSERT_EQ(writer.WriteSlot(slot), 0);
        // The writer closes before ffmpeg starts, so the decoder reads a finished file.
        ASSERT_EQ(writer.Close(), 0);
        QProcess decode;
        // The last argument sends the raw pixels to standard output. They are asked for as bgr0,
        // the byte order of px, so the two can be compared without a conversion here.
        decode.start(QStringLiteral("ffmpeg"),
                     {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), file,
                      QStringLiteral("-f"), QStringLiteral("rawvideo"), QStringLiteral("-pix_fmt"),
                      QStringLiteral("bgr0"), QStringLiteral("-")});
        ASSERT_TRUE(decode.waitForFinished(30000));
        const QByteArray decoded = decode.readAllStandardOutput();
        // One picture is 64 * 48 * 4 = 12288 bytes; a missing or an additional picture already
        // fails here, with ffmpeg's own errors in the message.
        ASSERT_EQ(decoded.size(), qsizetype(px.size())) << decode.readAllStandardError().data();
        std::size_t differing = 0;
        // Skips each fourth byte, which carries no colour. Differences are counted so that a bad
        // picture gives one failure and not thousands.
        for (std::size_t i = 0; i < px.size(); ++i)
            if (i % 4 != 3 && std::uint8_t(decoded[qsizetype(i)]) != px[i])
                ++differing;
        EXPECT_EQ(differing, 0u);
    }
}

// An MP4 of a screen that changes now and then: each picture keeps its time
// although the sound, not the picture, closes the fragments.
TEST(Mp4Writer, PicturesOfAStillScreenKeepTheirTimes) {
    const VideoCompressor* h264 = FindVideoCompressor(MakeCode("H264"));
    ASSERT_NE(h264, nullptr);
    if (!CompressorAvailable(*h264))
        GTEST_SKIP() << "this FFmpeg has no H.264 encoder";
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("sparse.mp4"));
    WaveFormatEx sound;
    sound.nChannels = 2;
    sound.nSamplesPerSec = 22050;
    sound.wBitsPerSample = 16;
    // Two channels of 16 bits make 4 bytes a sample frame, and the bytes per second follow from
    // that; the fields must agree with each other.
    sound.nBlockAlign = 4;
    sound.nAvgBytesPerSec = 22050 * 4;
    CAviWriter writer;
    // The sound format is given before Open. The variable is declared ahead of the writer and so
    // outlives it.
    writer.UseMp4(&sound);
    const int w = 64, h = 48;
    ASSERT_EQ(writer.Open(file, *h264, 100, w, h, 7000, 100), 0);
    // Slot numbers of 1/100 s: the pictures belong at 0, 0.78, 0.98, 1.78, 1.98 and 2.78 s, with
    // long and short gaps in turn.
    const std::vector<std::int64_t> changes = {0, 78, 98, 178, 198, 278};
    // The division rounds down to 220 sample frames, 880 bytes, slightly less than 10 ms. Over the
    // 301 rounds the sound lasts about 3.003 s.
    const std::vector<std::uint8_t> tenMs(22050 / 100 * 4, 0);
    FrameSlot slot;
    ASSERT_EQ(writer.AllocSlot(slot), 0);
    std::size_t next = 0;
    // Sound is written in each slot, before any picture of that slot, and goes on for 22 slots
    // after the last change.
    for (std::int64_t n = 0; n <= 300; ++n) {
        writer.WriteSound(tenMs.data(), tenMs.size());
        if (next < changes.size() && changes[next] == n) {
            // Dark and light grey alternate, so each picture differs from the one before it.
            std::vector<std::uint8_t> px(std::size_t(w) * h * 4, std::uint8_t(next % 2 ? 230 : 20));
            ASSERT_EQ(writer.FillFromTopDown(slot, px.data(), w * 4, 4), 0);
            slot.n = n;
            ASSERT_EQ(writer.WriteSlot(slot), 0);
            ++next;
        }
    }
    ASSERT_EQ(writer.Close(), 0);
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"),
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                 QStringLiteral("v"), QStringLiteral("-show_entries"),
                 QStringLiteral("packet=pts_time"), QStringLiteral("-of"),
                 QStringLiteral("csv=p=0"), file});
    ASSERT_TRUE(probe.waitForFinished(30000));
    std::vector<double> times;
    // The output ends in a newline, which leaves an empty last piece; without the check it would
    // count as a picture at time 0.
    for (const QByteArray& line : probe.readAllStandardOutput().split('\n'))
        if (!line.trimmed().isEmpty())
            times.push_back(line.trimmed().toDouble());
    ASSERT_EQ(times.size(), changes.size());
    // The tolerance is just over half a slot of 0.01 s: rounding to the file's time base passes, a
    // picture moved by a whole slot does not.
    for (std::size_t i = 0; i < changes.size(); ++i)
        EXPECT_NEAR(times[i], double(changes[i]) / 100.0, 0.006) << "picture " << i;
}
