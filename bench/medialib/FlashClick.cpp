// A test source for sound-and-picture sync: a window over the whole screen
// that turns white for 200 ms each second while a click plays into the
// sound server's default output, the two at the same instant as heard and
// seen. The clicks are placed in a continuous stream, so the server's clock
// paces them; each flash is timed from the stream's latency when its click
// is written.
//   flash_click [SECONDS]     (0 or none: until killed)
#include <X11/Xlib.h>
#include <pulse/error.h>
#include <pulse/simple.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRate = 22050;
constexpr int kChunk = kRate / 100; // 10 ms
constexpr int kClickFrames = kRate * 30 / 1000;

std::atomic<std::int64_t> g_flashAt{0}; // steady-clock ns of the next flash; 0 none
std::atomic<bool> g_running{true};

std::int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

// Plays silence with a 2 kHz burst at every whole second of the stream.
void PlayClicks(pa_simple* stream, double seconds) {
    std::vector<std::int16_t> chunk(kChunk);
    const std::int64_t total = seconds > 0 ? std::int64_t(seconds * kRate) : INT64_MAX;
    for (std::int64_t at = 0; g_running && at < total; at += kChunk) {
        bool click = false;
        std::int64_t clickOffset = 0;
        for (int i = 0; i < kChunk; ++i) {
            const std::int64_t n = at + i;
            const std::int64_t inSecond = n % kRate;
            if (n >= kRate && inSecond == 0) {
                click = true;
                clickOffset = i;
            }
            chunk[std::size_t(i)] =
                n >= kRate && inSecond < kClickFrames
                    ? std::int16_t(20000 * std::sin(2 * M_PI * 2000.0 * double(inSecond) / kRate))
                    : 0;
        }
        if (click) {
            int error = 0;
            const pa_usec_t latency = pa_simple_get_latency(stream, &error);
            g_flashAt = NowNs() + std::int64_t(latency) * 1000 + clickOffset * 1000000000 / kRate;
        }
        int error = 0;
        if (pa_simple_write(stream, chunk.data(), chunk.size() * 2, &error) < 0) {
            std::fprintf(stderr, "flash_click: the sound server refused the clicks (%s)\n",
                         pa_strerror(error));
            break;
        }
    }
    g_running = false;
}

} // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 0;
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "flash_click: no X server\n");
        return 1;
    }
    const int screen = DefaultScreen(dpy);
    XSetWindowAttributes attr{};
    attr.override_redirect = True;
    attr.background_pixel = BlackPixel(dpy, screen);
    const Window w =
        XCreateWindow(dpy, RootWindow(dpy, screen), 0, 0, unsigned(DisplayWidth(dpy, screen)),
                      unsigned(DisplayHeight(dpy, screen)), 0, CopyFromParent, InputOutput,
                      CopyFromParent, CWOverrideRedirect | CWBackPixel, &attr);
    XMapRaised(dpy, w);
    XSync(dpy, False);

    pa_sample_spec spec{PA_SAMPLE_S16LE, kRate, 1};
    // A short queue keeps the latency that times the flashes small and steady.
    pa_buffer_attr buffer{};
    buffer.maxlength = std::uint32_t(-1);
    buffer.tlength = kChunk * 2 * 3;
    buffer.prebuf = std::uint32_t(-1);
    buffer.minreq = std::uint32_t(-1);
    int error = 0;
    pa_simple* stream = pa_simple_new(nullptr, "flash_click", PA_STREAM_PLAYBACK, nullptr, "clicks",
                                      &spec, nullptr, &buffer, &error);
    if (!stream) {
        std::fprintf(stderr, "flash_click: no sound server (%s)\n", pa_strerror(error));
        return 1;
    }
    std::thread player(PlayClicks, stream, seconds);

    std::int64_t whiteUntil = 0;
    int flashes = 0;
    while (g_running) {
        const std::int64_t now = NowNs();
        const std::int64_t at = g_flashAt.load();
        if (at && now >= at) {
            std::int64_t taken = at; // a newer flash time stays for the next pass
            g_flashAt.compare_exchange_strong(taken, 0);
            XSetWindowBackground(dpy, w, WhitePixel(dpy, screen));
            XClearWindow(dpy, w);
            XSync(dpy, False);
            whiteUntil = at + 200'000'000;
            ++flashes;
        } else if (whiteUntil && now >= whiteUntil) {
            XSetWindowBackground(dpy, w, BlackPixel(dpy, screen));
            XClearWindow(dpy, w);
            XSync(dpy, False);
            whiteUntil = 0;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    player.join();
    pa_simple_drain(stream, &error);
    pa_simple_free(stream);
    XCloseDisplay(dpy);
    std::printf("flashes %d\n", flashes);
    return 0;
}
