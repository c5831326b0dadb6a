/*
 * Asks the X server about other top-level windows, once for a hit test at a screen point and once
 * to close windows by class. Both methods take the display from x11::QtDisplay, give up quietly
 * without one, and leave out the clock's own window.
 */
#include "clock/ClockDesktop.h"

#include "clock/X11Windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace pavix::clock {

bool CX11Desktop::HasWindowAt(QPoint global, WId self) {
    auto* dpy = static_cast<Display*>(x11::QtDisplay());
    if (!dpy)
        return false;
    // The root's children may be window manager frames rather than the client windows inside them,
    // so self is traced up to its ancestor before the comparison.
    const Window own = x11::TopLevelAncestor(dpy, self);
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &count))
        return false;
    bool found = false;
    // Children come bottom to top; the first hit from the top is the one under the point.
    for (unsigned int i = count; i-- > 0 && !found;) {
        if (children[i] == own)
            continue;
        XWindowAttributes attr;
        if (!XGetWindowAttributes(dpy, children[i], &attr) || attr.map_state != IsViewable)
            continue;
        // Left and top edges count as inside, right and bottom do not: a window at x 100 with
        // width 50 holds 100 to 149.
        found = global.x() >= attr.x && global.x() < attr.x + attr.width && global.y() >= attr.y &&
                global.y() < attr.y + attr.height;
    }
    if (children)
        XFree(children);
    return found;
}

void CX11Desktop::CloseWindowsOfClass(const QString& windowClass, WId self) {
    auto* dpy = static_cast<Display*>(x11::QtDisplay());
    if (!dpy)
        return;
    const QByteArray wanted = windowClass.toLatin1();
    const auto matches = [&](unsigned long w) {
        XClassHint hint{};
        // Xlib allocates both strings, so each is freed once res_class has been compared.
        if (!XGetClassHint(dpy, w, &hint))
            return false;
        const bool same = hint.res_class && wanted == hint.res_class;
        if (hint.res_name)
            XFree(hint.res_name);
        if (hint.res_class)
            XFree(hint.res_class);
        return same;
    };
    const Atom protocols = XInternAtom(dpy, "WM_PROTOCOLS", False);
    const Atom deleteWindow = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
    for (unsigned long w : x11::FindWindows(dpy, matches)) {
        if (w == self)
            continue;
        // A polite close request, as the window manager's close button sends.
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = w;
        ev.xclient.message_type = protocols;
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = static_cast<long>(deleteWindow);
        ev.xclient.data.l[1] = CurrentTime;
        // With an empty event mask the event goes to the client that created the window.
        XSendEvent(dpy, w, False, NoEventMask, &ev);
    }
    XFlush(dpy);
}

} // namespace pavix::clock
