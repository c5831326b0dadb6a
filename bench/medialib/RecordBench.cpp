// The recorder on a live X server, for the side-by-side run with ffmpeg's
// x11grab (record_vs_ffmpeg.sh):
//   record_bench noise [fps] [scroll]   repaints the whole root with fresh
//                                       noise fps times a second (0: flat out);
//                                       scroll: with a detailed picture that
//                                       moves 4 pixels left each time (every
//                                       pixel changes, as noise cannot be
//                                       compressed and a scrolled page can)
//   record_bench record CODE SECONDS FPS OUT.avi
//                                       records the whole screen with the
//                                       compressor CODE ("H264", "MJPG", ...)
//                                       and prints the frames it encoded, their
//                                       rate and the CPU it used meanwhile
//   record_bench record CODE SECONDS FPS OUT.avi computer-sound
//                                       (OUT.mp4 records MP4: H.264 and AAC)
//                                       the same with the computer's sound
//                                       (16-bit PCM), merged into OUT.avi
#include "medialib/CaptureSettings.h"
#include "medialib/velora.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/resource.h>
#include <sys/shm.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// Resident memory of this process in MB.
double ResidentMb() {
    FILE* f = std::fopen("/proc/self/statm", "r");
    long pages = 0, resident = 0;
    if (f) {
        // The second number in statm is the resident size in pages, so 25600 pages of 4096 bytes
        // come out as 100 MB. If the file can't be opened or parsed, the result is 0.
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / 1048576.0;
}

// User plus system time of the whole process, all threads together, so encoding done on worker
// threads counts as well. Only the difference between two readings says anything about a stretch
// of work.
double CpuSeconds() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// Colour ramps in x with a different slope in each channel, so no pixel
// keeps its value when the picture moves a few pixels, and dark strokes and
// dots for text-like detail.
void FillScrollPicture(std::uint8_t* px, int width, int height, int stride) {
    std::uint64_t x = 0x9E3779B97F4A7C15ull;
    for (int r = 0; r < height; ++r) {
        std::uint8_t* p = px + std::size_t(r) * std::size_t(stride);
        for (int c = 0; c < width; ++c, p += 4) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            const bool stroke = (r % 24 < 12) && ((c / 7 + r / 24) % 5 == 0) && (x & 3) != 0;
            const int ink = 2 * (c & 7); // a stroke moved onto a stroke changes too
            p[0] = std::uint8_t(stroke ? 10 + ink : 3 * c + r);
            p[1] = std::uint8_t(stroke ? 10 + ink : 5 * c / 2 + 2 * r);
            p[2] = std::uint8_t(stroke ? 30 + ink : 7 * c / 4 + r / 2);
            p[3] = 0;
        }
    }
}

int Noise(int fps, bool scroll) {
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy || !XShmQueryExtension(dpy)) {
        std::fprintf(stderr, "noise: no X server with MIT-SHM\n");
        return 1;
    }
    const int screen = DefaultScreen(dpy);
    const int w = DisplayWidth(dpy, screen), h = DisplayHeight(dpy, screen);
    const Window root = RootWindow(dpy, screen);
    GC gc = XCreateGC(dpy, root, 0, nullptr);
    XShmSegmentInfo shm{};
    // Scrolling shows a window of a wider picture that moves kStep pixels a
    // frame and jumps back after kSpan.
    constexpr int kStep = 4, kSpan = 64 * kStep;
    XImage* img =
        XShmCreateImage(dpy, DefaultVisual(dpy, screen), unsigned(DefaultDepth(dpy, screen)),
                        ZPixmap, nullptr, &shm, unsigned(scroll ? w + kSpan : w), unsigned(h));
    const std::size_t frameBytes = std::size_t(img->bytes_per_line) * std::size_t(h);
    // Noise frames are cycled: every pixel differs from the frame before.
    const int frames = scroll ? 1 : 8;
    shm.shmid = shmget(IPC_PRIVATE, frameBytes * std::size_t(frames), IPC_CREAT | 0600);
    shm.shmaddr = static_cast<char*>(shmat(shm.shmid, nullptr, 0));
    shm.readOnly = False;
    XShmAttach(dpy, &shm);
    XSync(dpy, False);
    shmctl(shm.shmid, IPC_RMID, nullptr);
    std::uint64_t x = 88172645463325252ull;
    auto* words = reinterpret_cast<std::uint64_t*>(shm.shmaddr);
    if (scroll)
        FillScrollPicture(reinterpret_cast<std::uint8_t*>(shm.shmaddr), w + kSpan, h,
                          img->bytes_per_line);
    for (std::size_t i = 0; !scroll && i < frameBytes * std::size_t(frames) / 8; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        words[i] = x;
    }
    using Clock = std::chrono::steady_clock;
    const auto t0 = Clock::now();
    for (long k = 0;; ++k) {
        img->data = shm.shmaddr + frameBytes * std::size_t(k % frames);
        const int left = scroll ? int(k * kStep % kSpan) : 0;
        XShmPutImage(dpy, root, gc, img, left, 0, 0, 0, unsigned(w), unsigned(h), False);
        XSync(dpy, False);
        if (fps > 0)
            std::this_thread::sleep_until(t0 +
                                          std::chrono::microseconds(1000000LL * (k + 1) / fps));
    }
}

class Quiet : public IVeloraTarget {
  public:
    void PostMessage(unsigned, std::uintptr_t, std::intptr_t l) override {
        if (l != 0)
            std::fprintf(stderr, "recording ended with %ld\n", long(l));
    }
    void ShowMessageBox(const QString& text, const QString&, unsigned,
                        std::function<void(int)> done) override {
        std::fprintf(stderr, "box: %s\n", text.toLocal8Bit().constData());
        // Answers at once with 1, since nobody is there to press a button.
        if (done)
            done(1);
    }
};

class BenchRecorder : public CVncCapture {
  public:
    using CVncCapture::CVncCapture;
    using CVncCapture::MutableSettings;
};

// Video packets that hold a picture (empty chunks left out).
long EncodedFrames(const char* file) {
    AVFormatContext* fmt = nullptr;
    // The -1 for a file that can't be opened makes Record return 1, just as a file without
    // pictures does.
    if (avformat_open_input(&fmt, file, nullptr, nullptr) < 0)
        return -1;
    avformat_find_stream_info(fmt, nullptr);
    long frames = 0;
    AVPacket* pkt = av_packet_alloc();
    while (av_read_frame(fmt, pkt) >= 0) {
        if (fmt->streams[pkt->stream_index]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
            pkt->size > 0)
            ++frames;
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avformat_close_input(&fmt);
    return frames;
}

int Record(const char* code, double seconds, int fps, const char* out, bool withSound) {
    if (std::strlen(code) != 4 || fps <= 0) {
        std::fprintf(stderr, "record: CODE is four characters, FPS above 0\n");
        return 2;
    }
    Quiet target;
    BenchRecorder rec(&target);
    CaptureSettings& s = rec.MutableSettings();
    const QSize screen = PrimaryDisplaySize();
    s.CaptureLeft = s.CaptureTop = 0;
    s.CaptureWidth = screen.width();
    s.CaptureHeight = screen.height();
    s.RecordAudio = withSound;
    if (withSound) {
        s.SoundSource = AudioSource::ComputerSound;
        s.AudioSamplesPerSeconds = 22050;
        s.AudioNumChannels = 2;
        s.AudioBitsPerSample = 16;
        s.BuildRecordingFormat();
        s.AudioCompression = false;
    }
    // The file's name chooses the container (a new configuration would get MP4).
    s.FileFormat = QString::fromLocal8Bit(out).endsWith(QLatin1String(".mp4"))
                       ? RecordingFileFormat::Mp4
                       : RecordingFileFormat::Avi;
    s.AutoAdjust = false;
    s.FramesPerSecond = fps;
    s.TimeLapse = 1000 / fps;
    s.CompfccHandler =
        std::uint32_t(std::uint8_t(code[0])) | std::uint32_t(std::uint8_t(code[1])) << 8 |
        std::uint32_t(std::uint8_t(code[2])) << 16 | std::uint32_t(std::uint8_t(code[3])) << 24;
    const QString folder = QString::fromLocal8Bit(out) + QStringLiteral(".d");
    rec.SetTempDir(folder);
    rec.SetFinalDir(folder);
    const double idleMb = ResidentMb();
    if (!rec.StartCapture()) {
        std::fprintf(stderr, "record: cannot start\n");
        return 1;
    }
    // Counted from the first frame on: the compressor check comes before.
    while (rec.GetLastTempAviName().isEmpty())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const double cpu0 = CpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double cpu = CpuSeconds() - cpu0;
    const double recordingMb = ResidentMb();
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    rec.StopCapture(QString::fromLocal8Bit(out));
    while (rec.GetMergeCount() > 0) // the sound is merged after the stop
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const double stoppedMb = ResidentMb();
    const long frames = EncodedFrames(out);
    std::printf("frames %ld fps %.2f cpu %.1f%% compressor %s\n", frames, double(frames) / wall,
                100.0 * cpu / wall, code);
    std::fprintf(stderr, "resident MB: before %.1f recording %.1f after %.1f\n", idleMb,
                 recordingMb, stoppedMb);
    return frames > 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "noise") == 0)
        return Noise(argc >= 3 ? std::atoi(argv[2]) : 0,
                     argc >= 4 && std::strcmp(argv[3], "scroll") == 0);
    if ((argc == 6 || argc == 7) && std::strcmp(argv[1], "record") == 0)
        return Record(argv[2], std::atof(argv[3]), std::atoi(argv[4]), argv[5],
                      argc == 7 && std::strcmp(argv[6], "computer-sound") == 0);
    std::fprintf(
        stderr,
        "usage: %s noise [fps] [scroll] | record CODE SECONDS FPS OUT.avi [computer-sound]\n",
        argv[0]);
    return 2;
}
