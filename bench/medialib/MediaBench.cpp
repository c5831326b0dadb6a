// Recorder speed: a frame copy beside plain memcpy, a picture's conversion
// into the encoder's format, the recorder's frame rate at the X server's full
// size beside ffmpeg's x11grab with the same encoder, and merging a 60-second
// recording. Run under an X server (xvfb-run).
#include "medialib/AviMerge.h"
#include "medialib/CAviWriter.h"
#include "medialib/CVncDriver.h"
#include "medialib/CWaveFile.h"
#include "medialib/CaptureSettings.h"
#include "medialib/FrameConverter.h"
#include "medialib/FrameMemory.h"
#include "medialib/MirrorEngine.h"
#include "medialib/velora.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
}

#include <X11/Xlib.h>
#include <atomic>
#include <cstring>
#include <random>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>

namespace {

// A still screen in memory: what the recorder reads costs only the copy.
class MemoryMirror : public IMirrorEngine {
  public:
    // One picture of w x h pixels at three bytes each. The cast makes the product a std::size_t
    // before it can overflow an int; 1280 x 1024 gives 3,932,160 bytes.
    MemoryMirror(int w, int h) : m_w(w), m_h(h), m_pixels(std::size_t(w) * h * 3, 0x55) {}
    std::vector<MirrorDevice> EnumDevices() override {
        return {{QString::fromLatin1(kMirrorDeviceString), 1}};
    }
    int Attach(int, int, int, int) override { return m_attached = 1; }
    void Detach() override { m_attached = 0; }
    int IsAttached() override { return m_attached; }
    // The block points into m_pixels, and both are members, so the returned pointer stays usable
    // only as long as this object lives. Nothing is allocated here, and Close just clears
    // m_pShared.
    const MirrorSharedBlock* Open() override {
        m_block.frameBuffer = m_pixels.data();
        return m_pShared = &m_block;
    }
    void Close() override { m_pShared = nullptr; }
    void Escape(int) override {}
    void Resolution(int& w, int& h) override {
        w = m_w;
        h = m_h;
    }
    void Refresh() override {}

  private:
    int m_w, m_h;
    std::vector<std::uint8_t> m_pixels;
    int m_attached = 0;
    MirrorSharedBlock m_block;
};

// Makes the engine start and the settings reachable from the benchmarks, so a single
// CaptureScreenFrame can be timed without running a whole StartCapture and StopCapture.
class Recorder : public CVncCapture {
  public:
    using CVncCapture::CVncCapture;
    using CVncCapture::StartEngine;
    CaptureSettings& S() { return MutableSettings(); }
};

// Without an X server the result is a default QSize, for which isEmpty() is true; callers test
// that to skip their run.
QSize XScreenSize() {
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return {};
    QSize s(DisplayWidth(d, 0), DisplayHeight(d, 0));
    XCloseDisplay(d);
    return s;
}

// User plus system time of RUSAGE_SELF (all threads of this process) or RUSAGE_CHILDREN. The
// latter counts a child only once it has ended and been waited for, so read it after the wait.
// Both are running totals: take the difference of two readings.
double CpuSeconds(int who) {
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// Non-empty video chunks of an AVI file: the frames actually encoded.
int EncodedFrames(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray d = f.readAll();
    const int movi = d.indexOf("movi");
    if (movi < 0)
        return 0;
    // In a RIFF list the size field stands just before the list's type, so it is the four bytes
    // ahead of "movi".
    std::uint32_t listSize = 0;
    std::memcpy(&listSize, d.constData() + movi - 4, 4);
    int frames = 0;
    // The list size counts from the "movi" tag itself, hence movi + listSize. The file's own
    // length caps it, so a truncated recording is not read past its end.
    const qsizetype end = std::min<qsizetype>(movi + qsizetype(listSize), d.size());
    for (qsizetype p = movi + 4; p + 8 <= end;) {
        std::uint32_t size = 0;
        std::memcpy(&size, d.constData() + p + 4, 4);
        // A chunk id is two stream digits and a two-letter type, "dc" being compressed video. A
        // chunk of size 0 stands for a slot that repeats the picture before it, so it is no
        // encoded frame.
        if (d.mid(p + 2, 2) == "dc" && size > 0)
            ++frames;
        // Eight bytes of id and size, then the data padded to an even length: a chunk of size 5
        // advances p by 8 + 5 + 1 = 14.
        p += 8 + size + (size & 1);
    }
    return frames;
}

// Keeps the screen changing: a square moving over a full-screen fill.
class Painter {
  public:
    // The size must not be empty, as positions are taken modulo its sides. The thread starts in
    // the constructor's body, when m_size and m_stop are already initialised, and it opens its own
    // display connection so that no Xlib connection is shared between threads.
    explicit Painter(QSize size) : m_size(size) {
        m_thread = std::thread([this] {
            Display* d = XOpenDisplay(nullptr);
            GC gc = XCreateGC(d, DefaultRootWindow(d), 0, nullptr);
            for (unsigned i = 0; !m_stop; ++i) {
                // The colour changes on every step through 256 values, so even the part where a
                // square overlaps the last one is a change on the screen.
                XSetForeground(d, gc, 0x203040 + (i & 0xFF));
                XFillRectangle(d, DefaultRootWindow(d), gc, int(i * 13 % unsigned(m_size.width())),
                               int(i * 7 % unsigned(m_size.height())), 300, 300);
                // Waits until the server has handled the drawing; otherwise requests could pile up
                // in the buffer and reach the screen in bursts.
                XSync(d, False);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            XFreeGC(d, gc);
            XCloseDisplay(d);
        });
    }
    ~Painter() {
        // The flag must be set before the join, or the loop would never end. The thread sees it
        // after its current pass, which includes the 10 ms sleep.
        m_stop = true;
        m_thread.join();
    }

  private:
    QSize m_size;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

constexpr int kSeconds = 5;

void BM_CaptureScreenFrame(benchmark::State& state) {
    const int w = 1280, h = 1024;
    Recorder rec(nullptr, std::make_unique<MemoryMirror>(w, h));
    // The captured area equals the mirror's whole picture, so each frame is the same 3,932,160
    // bytes that BM_MemcpyFrame copies and the two byte rates can be compared.
    rec.S().CaptureWidth = w;
    rec.S().CaptureHeight = h;
    rec.StartEngine();
    for (auto _ : state)
        benchmark::DoNotOptimize(rec.CaptureScreenFrame());
    state.SetBytesProcessed(state.iterations() * std::int64_t(w) * h * 3);
}
BENCHMARK(BM_CaptureScreenFrame)->Unit(benchmark::kMicrosecond);

void BM_MemcpyFrame(benchmark::State& state) {
    const std::size_t bytes = 1280u * 1024u * 3u;
    std::vector<std::uint8_t> a(bytes, 0x55), b(bytes);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), bytes);
        // Makes the compiler treat the copied bytes as read, so it cannot drop the memcpy as
        // having no effect.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(bytes));
}
BENCHMARK(BM_MemcpyFrame)->Unit(benchmark::kMicrosecond);

// A screen of noise, in the X server's 32-bit rows, into the H.264 encoder's
// YUV 4:2:0 on one thread: the conversion's CPU time per picture, 1080p and 4K.
void BM_ConvertToYuv420(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    std::vector<std::uint8_t> px(std::size_t(w) * std::size_t(h) * 4);
    // A fixed seed gives the same noise in every run, which keeps timings comparable.
    std::mt19937 random(5);
    for (auto& b : px)
        b = std::uint8_t(random());
    FrameConverter converter;
    AVFrame* out = av_frame_alloc();
    // av_frame_get_buffer works out the planes from format, width and height, so these three have
    // to be set before it is called.
    out->format = AV_PIX_FMT_YUV420P;
    out->width = w;
    out->height = h;
    if (!converter.Open(w, h, AV_PIX_FMT_BGR0, AV_PIX_FMT_YUV420P, 1) ||
        av_frame_get_buffer(out, 0) < 0) {
        av_frame_free(&out);
        state.SkipWithError("swscale refused the conversion");
        return;
    }
    for (auto _ : state) {
        converter.Convert(px.data(), w * 4, out);
        benchmark::ClobberMemory();
    }
    av_frame_free(&out);
}
BENCHMARK(BM_ConvertToYuv420)
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->Unit(benchmark::kMillisecond);

// The X engine reading the whole screen on every frame (no damage help).
void BM_X11FullRefresh(benchmark::State& state) {
    CVncDriver d;
    if (!d.Attach(0, 0, 0, 0) || !d.Open()) {
        state.SkipWithError("no X server");
        return;
    }
    for (auto _ : state) {
        d.Escape(kEscapeRefresh);
        d.Refresh();
    }
}
BENCHMARK(BM_X11FullRefresh)->Unit(benchmark::kMicrosecond);

// The recorder and ffmpeg -f x11grab, each recording the same changing
// screen for kSeconds with Video 1; frames encoded per second and CPU time
// per frame, and the recorder's rate over ffmpeg's.
void BM_RecordFullScreenVsX11grab(benchmark::State& state) {
    const QSize size = XScreenSize();
    if (size.isEmpty()) {
        state.SkipWithError("no X server");
        return;
    }
    for (auto _ : state) {
        QTemporaryDir dir;
        double ourFps = 0, ourCpuMs = 0, ffFps = 0, ffCpuMs = 0;
        {
            // Each recorder gets a block of its own: the first Painter and the recorder are gone
            // before the second Painter starts, so there is only ever one moving square on the
            // screen.
            Painter paint(size);
            Recorder rec(nullptr);
            rec.S().CaptureWidth = size.width();
            rec.S().CaptureHeight = size.height();
            // The ffmpeg command records no sound either, so both sides do video work only.
            rec.S().RecordAudio = false;
            rec.SetTempDir(dir.filePath("t"));
            rec.SetFinalDir(dir.filePath("f"));
            const double cpu0 = CpuSeconds(RUSAGE_SELF);
            rec.StartCapture();
            std::this_thread::sleep_for(std::chrono::seconds(kSeconds));
            rec.StopCapture(dir.filePath("f/ours.avi"));
            const double cpu = CpuSeconds(RUSAGE_SELF) - cpu0;
            const int frames = EncodedFrames(dir.filePath("f/ours.avi"));
            // Frames are divided by the recording time alone, while the CPU time also covers
            // starting and stopping. With 500 frames and 2.5 s of CPU time this gives 100 fps and
            // 5 ms per frame.
            ourFps = frames / double(kSeconds);
            ourCpuMs = frames ? cpu * 1000.0 / frames : 0;
        }
        {
            Painter paint(size);
            const double cpu0 = CpuSeconds(RUSAGE_CHILDREN);
            QProcess ff;
            // The passthrough mode keeps ffmpeg from duplicating or dropping frames to hold a
            // constant rate, so the file's chunks count what was really grabbed. DISPLAY names the
            // same screen that Painter draws on.
            ff.start(QStringLiteral("ffmpeg"),
                     {"-v",
                      "error",
                      "-y",
                      "-f",
                      "x11grab",
                      "-framerate",
                      "200",
                      "-video_size",
                      QStringLiteral("%1x%2").arg(size.width()).arg(size.height()),
                      "-i",
                      QString::fromLocal8Bit(qgetenv("DISPLAY")),
                      "-t",
                      QString::number(kSeconds),
                      "-fps_mode",
                      "passthrough",
                      "-c:v",
                      "msvideo1",
                      "-f",
                      "avi",
                      dir.filePath("ff.avi")});
            // Waiting also reaps the child, without which RUSAGE_CHILDREN would not include it. If
            // ffmpeg cannot be started there is no file, EncodedFrames returns 0 and the ratio
            // below is reported as 0.
            ff.waitForFinished(60000);
            const double cpu = CpuSeconds(RUSAGE_CHILDREN) - cpu0;
            const int frames = EncodedFrames(dir.filePath("ff.avi"));
            ffFps = frames / double(kSeconds);
            ffCpuMs = frames ? cpu * 1000.0 / frames : 0;
        }
        state.counters["fps"] = ourFps;
        state.counters["cpu_ms_per_frame"] = ourCpuMs;
        state.counters["x11grab_fps"] = ffFps;
        state.counters["x11grab_cpu_ms_per_frame"] = ffCpuMs;
        state.counters["fps_ratio"] = ffFps > 0 ? ourFps / ffFps : 0;
    }
}
BENCHMARK(BM_RecordFullScreenVsX11grab)->Iterations(1)->Unit(benchmark::kSecond);

// A 60-second full-size Video 1 recording with a new frame every fifth slot
// (as a busy recording gives): one encoded key frame written at each of them,
// since encoding 2400 distinct frames would take minutes.
bool WriteLongRecording(const QString& file, int w, int h, int fps, int seconds) {
    // A one-frame file beside the target supplies the encoded packet and the codec parameters; it
    // is removed at the end.
    const QString one = file + QStringLiteral(".one.avi");
    {
        CAviWriter writer;
        if (writer.Open(one, *FindVideoCompressor(kFourCC_MSVC), fps, w, h, 7000, 200) != 0)
            return false;
        // Screen-like content: flat panels with a few sharp edges.
        auto dib = MakeDib(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Pixels start 40 bytes into the DIB. Rows are DibRowSize(w) apart rather than w *
                // 3, since DIB rows are padded.
                std::uint8_t* p = dib.data() + 40 + std::size_t(y) * DibRowSize(w) + x * 3;
                p[0] = std::uint8_t((x / 160) * 30);
                p[1] = std::uint8_t((y / 128) * 30);
                // The cast wraps at 256: at x = 1279, y = 1023 the sum 2302 / 256 is 8, and 8 * 40
                // = 320 is stored as 64.
                p[2] = std::uint8_t(((x + y) / 256) * 40);
            }
        writer.WriteFrame(0, dib.data() + 40);
        if (writer.Close() != 0)
            return false;
    }
    AVFormatContext* in = nullptr;
    if (avformat_open_input(&in, QFile::encodeName(one).constData(), nullptr, nullptr) < 0)
        return false;
    avformat_find_stream_info(in, nullptr);
    AVPacket* pkt = av_packet_alloc();
    bool ok = av_read_frame(in, pkt) >= 0;
    AVFormatContext* out = nullptr;
    const QByteArray path = QFile::encodeName(file);
    // From here each step runs only if the ones before it succeeded, and a failure falls through
    // to the shared cleanup instead of returning.
    ok = ok && avformat_alloc_output_context2(&out, nullptr, "avi", path.constData()) >= 0;
    AVStream* st = ok ? avformat_new_stream(out, nullptr) : nullptr;
    ok = st && avcodec_parameters_copy(st->codecpar, in->streams[0]->codecpar) >= 0;
    if (ok) {
        // Only a request: avformat_write_header may choose another time base, which is why the
        // loop rescales each slot number to st->time_base.
        st->time_base = AVRational{1, fps};
        ok = avio_open(&out->pb, path.constData(), AVIO_FLAG_WRITE) >= 0 &&
             avformat_write_header(out, nullptr) >= 0;
    }
    for (int n = 0; ok && n < fps * seconds; n += 5) {
        // The clone shares the encoded data by reference and has its own timestamps.
        // av_write_frame leaves ownership with the caller, so each clone is freed here.
        AVPacket* p = av_packet_clone(pkt);
        p->stream_index = 0;
        p->pts = p->dts = av_rescale_q(n, AVRational{1, fps}, st->time_base);
        p->flags |= AV_PKT_FLAG_KEY;
        ok = av_write_frame(out, p) >= 0;
        av_packet_free(&p);
    }
    if (ok)
        ok = av_write_trailer(out) >= 0;
    // The context may exist even when a later step failed, so this does not depend on ok;
    // avio_closep accepts a file that was never opened.
    if (out) {
        avio_closep(&out->pb);
        avformat_free_context(out);
    }
    av_packet_free(&pkt);
    avformat_close_input(&in);
    QFile::remove(one);
    return ok;
}

void BM_Merge60Seconds(benchmark::State& state) {
    QTemporaryDir dir;
    const int seconds = 60;
    if (!WriteLongRecording(dir.filePath("v.avi"), 1280, 1024, 200, seconds)) {
        state.SkipWithError("cannot write the video");
        return;
    }
    {
        // The block ends the wave file's life before any merge reads it. One second is 22050
        // samples x 2 channels x 2 bytes = 88,200 bytes of silence.
        CWaveFile wav(dir.filePath("s.wav"), MakePcmFormat(22050, 2, 16));
        std::vector<std::uint8_t> second(22050 * 4, 0);
        for (int s = 0; s < seconds; ++s)
            wav.Write(second.data(), second.size());
    }
    for (auto _ : state) {
        MergeJob job;
        job.videoFile = dir.filePath("v.avi");
        job.soundFile = dir.filePath("s.wav");
        job.outputFile = dir.filePath("out.avi");
        // Every merge starts without an output file from the last one; the removal is part of the
        // measured time.
        QFile::remove(job.outputFile);
        if (MergeVideoAndSound(job, nullptr) != kMergeOk)
            state.SkipWithError("merge failed");
    }
    state.counters["video_MB"] = double(QFileInfo(dir.filePath("v.avi")).size()) / 1e6;
}
BENCHMARK(BM_Merge60Seconds)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
