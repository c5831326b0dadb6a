// Input for the overlay benchmarks on a real X server. Ink latency as a
// presenter sees it: the time from an input to the first pixels of its
// stroke on the screen. Each step moves the pen (or the mouse,
// with its button held) a few pixels along a line, then waits until the
// screen shows ink where the pointer went: the X server's damage reports
// wake it, and the pixel there is read to be sure.
//   overlay_x_probe mouse STEPS            XTest button and motion (any
//                                            annotation program)
//   overlay_x_probe pen STEPS SOCKET ID    touch pad samples through the
//                                            receiver simulator's socket
//   overlay_x_probe drag STEPS             a press at the screen's centre and
//                                            STEPS moves around it, 10 ms apart,
//                                            each waited for (lens_move.sh)
// Prints how many samples it timed, their median and 95th percentile in
// milliseconds. Samples that show no ink within 250 ms are counted as lost.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

bool IsInk(Display* dpy, Window root, int x, int y) {
    XImage* img = XGetImage(dpy, root, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!img)
        return false;
    const unsigned long p = XGetPixel(img, 0, 0);
    XDestroyImage(img);
    const int r = int((p >> 16) & 0xFF), g = int((p >> 8) & 0xFF), b = int(p & 0xFF);
    return r > 150 && g < 110 && b < 110; // a red pen
}

// Waits for ink at (x, y): true with the time it took, false after limitMs.
bool WaitForInk(Display* dpy, Window root, int damageEvent, int x, int y, double limitMs,
                Clock::time_point t0, double* ms) {
    const int fd = ConnectionNumber(dpy);
    while (MsSince(t0) < limitMs) {
        bool near = false;
        while (XPending(dpy)) {
            XEvent e;
            XNextEvent(dpy, &e);
            if (e.type == damageEvent + XDamageNotify) {
                const auto* d = reinterpret_cast<XDamageNotifyEvent*>(&e);
                near = near || (x >= d->area.x && x < d->area.x + d->area.width && y >= d->area.y &&
                                y < d->area.y + d->area.height);
            }
        }
        // Damage says where to look; a slow poll catches a report that
        // covered the point in a larger merged area.
        if (near || MsSince(t0) > 2) {
            if (IsInk(dpy, root, x, y)) {
                *ms = MsSince(t0);
                return true;
            }
        }
        pollfd p{fd, POLLIN, 0};
        poll(&p, 1, 1);
    }
    return false;
}

int SimConnect(const char* path) {
    const int s = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path);
    if (s < 0 || connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        std::perror("overlay_x_probe: the simulator's socket");
        std::exit(2);
    }
    return s;
}

void SimCommand(int s, const std::string& line) {
    const std::string l = line + "\n";
    if (write(s, l.data(), l.size()) != ssize_t(l.size()))
        std::exit(2);
    char answer[256];
    if (read(s, answer, sizeof answer) <= 0) // "ok ..." or "error ..."
        std::exit(2);
}

struct PointerAt {
    int x, y;
};
PointerAt Pointer(Display* dpy, Window root) {
    Window r, c;
    int x = 0, y = 0, wx, wy;
    unsigned mask;
    XQueryPointer(dpy, root, &r, &c, &x, &y, &wx, &wy, &mask);
    return {x, y};
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3 || (std::strcmp(argv[1], "pen") == 0 && argc < 5)) {
        std::fprintf(stderr, "usage: %s mouse STEPS | pen STEPS SOCKET ID | drag STEPS\n", argv[0]);
        return 2;
    }
    const bool pen = std::strcmp(argv[1], "pen") == 0;
    const bool drag = std::strcmp(argv[1], "drag") == 0;
    const int steps = std::max(10, std::atoi(argv[2]));
    Display* dpy = XOpenDisplay(nullptr);
    int damageEvent = 0, damageError = 0;
    if (!dpy || !XDamageQueryExtension(dpy, &damageEvent, &damageError)) {
        std::fprintf(stderr, "overlay_x_probe: no X server with DAMAGE\n");
        return 2;
    }
    const Window root = DefaultRootWindow(dpy);
    const int width = DisplayWidth(dpy, DefaultScreen(dpy));
    const int height = DisplayHeight(dpy, DefaultScreen(dpy));
    XDamageCreate(dpy, root, XDamageReportRawRectangles);
    std::vector<double> times;
    int lost = 0;

    if (drag) {
        const int cx = width / 2, cy = height / 2;
        XTestFakeMotionEvent(dpy, -1, cx, cy, 0);
        XTestFakeButtonEvent(dpy, 1, True, 0);
        XSync(dpy, False);
        for (int i = 1; i <= steps; ++i) {
            const double a = i * 0.05;
            XTestFakeMotionEvent(dpy, -1, cx + int(width / 5 * std::cos(a)),
                                 cy + int(height / 5 * std::sin(a)), 0);
            XSync(dpy, False);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        XTestFakeButtonEvent(dpy, 1, False, 0);
        XSync(dpy, False);
        return 0;
    }
    if (!pen) {
        // Lines across the screen's left part, 15 pixels a step (more than a
        // pen is wide, so each step's end is fresh), 20 pixels between rows.
        // The first move of a stroke, and any after a pause of 80 ms, only
        // starts a segment: each loss is followed by such a move.
        const int x0 = width / 6, y0 = height / 4;
        auto move = [&](int x, int y) {
            XTestFakeMotionEvent(dpy, -1, x, y, 0);
            XFlush(dpy);
        };
        move(x0, y0);
        XTestFakeButtonEvent(dpy, 1, True, 0);
        XSync(dpy, False);
        move(x0 + 1, y0);
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
        int lastX = x0 + 1, lastY = y0;
        for (int i = 1; i <= steps; ++i) {
            const int x = x0 + (i % 60) * 15, y = y0 + (i / 60) * 20;
            if (y != lastY) {
                // A new row is a new stroke, its first move drawing nothing.
                XTestFakeButtonEvent(dpy, 1, False, 0);
                move(x - 2, y);
                XTestFakeButtonEvent(dpy, 1, True, 0);
                move(x - 1, y);
                std::this_thread::sleep_for(std::chrono::milliseconds(15));
            }
            if (IsInk(dpy, root, x, y)) {
                std::fprintf(stderr, "ink at %d,%d before the move: the timing would lie\n", x, y);
                return 1;
            }
            const auto t0 = Clock::now();
            move(x, y);
            double ms = 0;
            if (WaitForInk(dpy, root, damageEvent, x, y, 60, t0, &ms)) {
                times.push_back(ms);
            } else {
                ++lost;
                move(x, y);
            }
            lastX = x;
            lastY = y;
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
        }
        (void)lastX;
        XTestFakeButtonEvent(dpy, 1, False, 0);
        XSync(dpy, False);
    } else {
        // Touch pad samples with the pointer output off: the pen holds the
        // left button and writes. The pad's first samples only settle it.
        const int s = SimConnect(argv[3]);
        const std::string id = argv[4];
        auto sample = [&](int x, int y, int flags) {
            SimCommand(s, "pad " + id + " " + std::to_string(x) + " " + std::to_string(y) + " " +
                              std::to_string(flags));
        };
        int padX = 3000, padY = 2000;
        // A step is 60 of 8000 pad units across the screen's width.
        const int minStep = std::max(4, width * 60 / 8000 * 2 / 3);
        for (int i = 0; i < 12; ++i) {
            sample(padX, padY, 3);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        for (int i = 1; i <= steps; ++i) {
            padX = 3000 + (i % 60) * 60;
            padY = 2000 + (i / 60) * 100;
            const PointerAt before = Pointer(dpy, root);
            const auto t0 = Clock::now();
            sample(padX, padY, 3);
            // Where the pointer lands is where the stroke ends; the emulation
            // may pass through points in between, already inked.
            auto far = [&](PointerAt p) {
                return std::abs(p.x - before.x) + std::abs(p.y - before.y) >= minStep;
            };
            PointerAt at = before;
            while (!far(at) && MsSince(t0) < 250) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                at = Pointer(dpy, root);
            }
            double ms = 0;
            if (far(at)) {
                if (WaitForInk(dpy, root, damageEvent, at.x, at.y, 250, t0, &ms))
                    times.push_back(ms);
                else
                    ++lost;
            } else {
                ++lost;
            }
            // The tablet reports every 5 ms while the pen is down.
            for (int k = 0; k < 3; ++k) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                sample(padX, padY, 3);
            }
        }
        sample(padX, padY, 2);
        close(s);
    }
    std::sort(times.begin(), times.end());
    if (times.empty()) {
        std::printf("no ink seen (%d lost)\n", lost);
        return 1;
    }
    std::printf("samples %zu lost %d median %.2f ms p95 %.2f ms\n", times.size(), lost,
                times[times.size() / 2],
                times[std::min(times.size() - 1, times.size() * 95 / 100)]);
    return 0;
}
