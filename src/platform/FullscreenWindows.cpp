/*
 * Asks the X server for the window manager's client list and keeps the viewable fullscreen windows
 * of other processes, as rectangles in Qt's scaled coordinates. Windows can vanish between two
 * requests, so the whole scan runs under an error handler that ignores X errors, with the former
 * handler put back at the end.
 */
#include "platform/FullscreenWindows.h"

#include <QGuiApplication>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cmath>
#include <unistd.h>

namespace pavix {
namespace {

// Null without an application object or when Qt runs on another platform than X11; the scan then
// returns an empty list.
Display* X11Display() {
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->display() : nullptr;
}

// A property of 32-bit items (windows, atoms, cardinals); empty without one.
std::vector<unsigned long> Property(Display* dpy, Window window, Atom name, Atom type) {
    std::vector<unsigned long> out;
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy, window, name, 0, 4096, False, type, &actual, &format, &count,
                           &after, &data) == Success &&
        data) {
        if (actual == type && format == 32) {
            // Xlib hands out 32-bit items as unsigned longs, which take 8 bytes each on 64-bit
            // Linux, so reading them as 32-bit integers would go wrong there.
            const auto* items = reinterpret_cast<const unsigned long*>(data);
            out.assign(items, items + count);
        }
        XFree(data);
    }
    return out;
}

bool Has(const std::vector<unsigned long>& items, Atom atom) {
    return std::find(items.begin(), items.end(), atom) != items.end();
}

// A window gone between the list and the question is no error worth a word.
int IgnoreErrors(Display*, XErrorEvent*) {
    return 0;
}

} // namespace

std::vector<QRect> FullscreenWindowRects() {
    std::vector<QRect> out;
    Display* dpy = X11Display();
    if (!dpy)
        return out;
    // Errors of earlier requests still reach the previous handler, because they are all answered
    // before the handler is swapped.
    XSync(dpy, False);
    const auto previous = XSetErrorHandler(&IgnoreErrors);
    const Window root = DefaultRootWindow(dpy);
    const Atom state = XInternAtom(dpy, "_NET_WM_STATE", False);
    const Atom fullscreen = XInternAtom(dpy, "_NET_WM_STATE_FULLSCREEN", False);
    const Atom hidden = XInternAtom(dpy, "_NET_WM_STATE_HIDDEN", False);
    const Atom pidAtom = XInternAtom(dpy, "_NET_WM_PID", False);
    const unsigned long self = static_cast<unsigned long>(::getpid());
    // X pixels; the program's coordinates are divided by its scale.
    const qreal scale = qApp ? std::max<qreal>(qApp->devicePixelRatio(), 1.0) : 1.0;
    for (unsigned long w :
         Property(dpy, root, XInternAtom(dpy, "_NET_CLIENT_LIST", False), XA_WINDOW)) {
        const std::vector<unsigned long> states = Property(dpy, w, state, XA_ATOM);
        if (!Has(states, fullscreen) || Has(states, hidden))
            continue;
        const std::vector<unsigned long> pid = Property(dpy, w, pidAtom, XA_CARDINAL);
        // A window that does not state its process id counts as another program's.
        if (!pid.empty() && pid[0] == self)
            continue;
        XWindowAttributes a;
        int x = 0, y = 0;
        Window child = 0;
        // A window manager may put the window inside a frame, and its own x and y are then
        // relative to that frame; translating its origin gives the position on the root.
        if (!XGetWindowAttributes(dpy, w, &a) || a.map_state != IsViewable ||
            !XTranslateCoordinates(dpy, w, root, 0, 0, &x, &y, &child))
            continue;
        // At a scale of 2, a 3840 x 2160 window becomes 1920 x 1080.
        out.emplace_back(int(std::lround(x / scale)), int(std::lround(y / scale)),
                         int(std::lround(a.width / scale)), int(std::lround(a.height / scale)));
    }
    // Waits for any late error while it is still ignored; restoring the handler first could let it
    // reach Xlib's default one, which ends the program.
    XSync(dpy, False);
    XSetErrorHandler(previous);
    return out;
}

} // namespace pavix
