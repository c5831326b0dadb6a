// What live ink costs the desktop under it, on a real X server.
//   live_ink_probe frames SECONDS   a window of its own (400 x 300, at the
//                                   screen's lower left) moves a square in its
//                                   lower half at 60 frames a second, as a
//                                   video plays: the frames that reached the
//                                   screen before the next one, and the median
//                                   and 95th percentile from a draw to its
//                                   pixels on the screen
//   live_ink_probe idle SECONDS     the screen's damage reports while nothing
//                                   moves (an overlay that repaints by itself
//                                   shows up here)
//   live_ink_probe stroke           an XTest stroke across that window's upper
//                                   half, where the moving square never goes
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

unsigned long ScreenPixel(Display* d, int x, int y) {
    XImage* image = XGetImage(d, DefaultRootWindow(d), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image)
        return 0;
    const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
    XDestroyImage(image);
    return pixel;
}

constexpr int kWidth = 400, kHeight = 300;
int Left(Display*) {
    return 40;
}
int Top(Display* d) {
    return DisplayHeight(d, DefaultScreen(d)) - kHeight - 40;
}

int Stroke(Display* d) {
    const int y = Top(d) + 60;
    XTestFakeMotionEvent(d, -1, Left(d) - 20, y, 0);
    XTestFakeButtonEvent(d, 1, True, 10);
    for (int x = Left(d) - 20; x <= Left(d) + kWidth + 20; x += 8)
        XTestFakeMotionEvent(d, -1, x, y + (x / 8) % 3, 10);
    XTestFakeButtonEvent(d, 1, False, 10);
    XSync(d, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return 0;
}

int Frames(Display* d, double seconds) {
    const int screen = DefaultScreen(d);
    const int left = Left(d), top = Top(d), w = kWidth, h = kHeight;
    XSetWindowAttributes a{};
    a.override_redirect = True; // where it is asked to be, with or without a window manager
    a.background_pixel = BlackPixel(d, screen);
    const Window win =
        XCreateWindow(d, DefaultRootWindow(d), left, top, w, h, 0, CopyFromParent, InputOutput,
                      CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
    XMapRaised(d, win);
    XSync(d, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Low in the stacking: the overlay stays over it.
    XLowerWindow(d, win);
    XSync(d, False);
    const GC gc = XCreateGC(d, win, 0, nullptr);
    const unsigned long colours[] = {0x2040C0, 0x20C040};
    std::vector<double> delays;
    int lost = 0;
    const auto start = Clock::now();
    const auto period = std::chrono::microseconds(16667);
    int frames = 0;
    for (int frame = 0; MsSince(start) < seconds * 1000; ++frame, ++frames) {
        std::this_thread::sleep_until(start + frame * period);
        // A 60 x 60 square steps across the lower half; the probe is its centre.
        const int x = 10 + (frame * 7) % (w - 80), y = h - 90;
        const unsigned long colour = colours[frame % 2];
        XSetForeground(d, gc, BlackPixel(d, screen));
        XFillRectangle(d, win, gc, 0, y - 10, w, 80);
        XSetForeground(d, gc, colour);
        XFillRectangle(d, win, gc, x, y, 60, 60);
        XSync(d, False);
        const auto drawn = Clock::now();
        bool seen = false;
        while (MsSince(drawn) < 16) { // seen before the next frame, or missed
            if (ScreenPixel(d, left + x + 30, top + y + 30) == colour) {
                seen = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        if (seen)
            delays.push_back(MsSince(drawn));
        else
            ++lost;
    }
    const double elapsed = MsSince(start) / 1000;
    std::sort(delays.begin(), delays.end());
    const auto at = [&](double q) {
        return delays.empty() ? 0.0
                              : delays[std::min(delays.size() - 1, size_t(q * delays.size()))];
    };
    std::printf("%d of %d frames shown (%.1f/s), draw to screen median %.2f ms, p95 %.2f ms\n",
                frames - lost, frames, double(delays.size()) / elapsed, at(0.5), at(0.95));
    XDestroyWindow(d, win);
    XSync(d, False);
    return 0;
}

int Idle(Display* d, double seconds) {
    int event = 0, error = 0;
    if (!XDamageQueryExtension(d, &event, &error)) {
        std::fprintf(stderr, "no DAMAGE extension\n");
        return 2;
    }
    const Damage damage = XDamageCreate(d, DefaultRootWindow(d), XDamageReportRawRectangles);
    XSync(d, False);
    // What was pending before the count starts is not counted.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    while (XPending(d)) {
        XEvent e;
        XNextEvent(d, &e);
    }
    int reports = 0;
    const auto start = Clock::now();
    while (MsSince(start) < seconds * 1000) {
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            reports += e.type == event + XDamageNotify;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    XDamageDestroy(d, damage);
    std::printf("%d damage reports in %.1f s\n", reports, seconds);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        if (argc == 2 && std::strcmp(argv[1], "stroke") == 0) {
            Display* d = XOpenDisplay(nullptr);
            return d ? Stroke(d) : 2;
        }
        std::fprintf(stderr, "usage: live_ink_probe frames|idle SECONDS | stroke\n");
        return 2;
    }
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "no X display\n");
        return 2;
    }
    const double seconds = std::atof(argv[2]);
    const int rc = std::strcmp(argv[1], "idle") == 0 ? Idle(d, seconds) : Frames(d, seconds);
    XCloseDisplay(d);
    return rc;
}
