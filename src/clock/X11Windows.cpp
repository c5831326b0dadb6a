/*
 * Walks the X server's window tree through the Display that QtDisplay supplies, downwards to find
 * windows and upwards to find a frame, and reads window state. Callers pass that display as a
 * plain pointer; null gives an empty, false or unchanged result. Nothing is cached, so each answer
 * is a snapshot that windows opening or closing can outdate.
 */
#include "clock/X11Windows.h"

#include <QGuiApplication>
#include <algorithm>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace pavix::clock::x11 {
namespace {

// Frames of reparenting window managers nest clients at most this deep.
constexpr int kMaxDepth = 3;

// Goes depth first. The root's children are tested at depth 0 and the recursion stops after depth
// 2, so three levels are looked at.
void Collect(Display* dpy, Window parent, int depth, const std::function<bool(unsigned long)>& keep,
             std::vector<unsigned long>& out) {
    Window root = 0, parentOut = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(dpy, parent, &root, &parentOut, &children, &count))
        return;
    for (unsigned int i = 0; i < count; ++i) {
        // A kept window is not searched further, so windows nested inside it are not reported.
        if (keep(children[i]))
            out.push_back(children[i]);
        else if (depth + 1 < kMaxDepth)
            Collect(dpy, children[i], depth + 1, keep, out);
    }
    if (children)
        XFree(children);
}

} // namespace

// Null before the application object exists, and on platforms other than X11.
void* QtDisplay() {
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->display() : nullptr;
}

std::vector<unsigned long> FindWindows(void* display,
                                       const std::function<bool(unsigned long)>& keep) {
    std::vector<unsigned long> out;
    auto* dpy = static_cast<Display*>(display);
    if (dpy)
        Collect(dpy, DefaultRootWindow(dpy), 0, keep, out);
    return out;
}

unsigned long TopLevelAncestor(void* display, unsigned long window) {
    auto* dpy = static_cast<Display*>(display);
    if (!dpy)
        return window;
    const Window rootWindow = DefaultRootWindow(dpy);
    Window current = window;
    for (;;) {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(dpy, current, &root, &parent, &children, &count))
            return current;
        if (children)
            XFree(children);
        // Parent 0 means current is the root itself. For a client inside one frame, the first pass
        // moves to the frame and the second returns it.
        if (parent == rootWindow || parent == 0)
            return current;
        current = parent;
    }
}

} // namespace pavix::clock::x11

namespace pavix::clock::x11 {
// False leaves queued events in place, so Qt still receives them.
void Sync(void* display) {
    if (display)
        XSync(static_cast<Display*>(display), False);
}
} // namespace pavix::clock::x11

namespace pavix::clock::x11 {
namespace {
std::vector<Atom> NetWmState(Display* dpy, Window window) {
    std::vector<Atom> atoms;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom property = XInternAtom(dpy, "_NET_WM_STATE", False);
    // The length counts 32-bit units, so at most 1024 atoms are read.
    if (XGetWindowProperty(dpy, window, property, 0, 1024, False, XA_ATOM, &type, &format, &count,
                           &after, &data) == Success &&
        data) {
        // Xlib hands format 32 data over as an array of longs, which is why it can be read as Atom
        // even where long has 64 bits. A missing property has type None and leaves the list empty.
        if (type == XA_ATOM && format == 32) {
            const auto* values = reinterpret_cast<const Atom*>(data);
            atoms.assign(values, values + count);
        }
        XFree(data);
    }
    return atoms;
}
} // namespace

bool HasNetWmState(void* display, unsigned long window, const char* state) {
    auto* dpy = static_cast<Display*>(display);
    if (!dpy || !window)
        return false;
    const std::vector<Atom> atoms = NetWmState(dpy, window);
    return std::find(atoms.begin(), atoms.end(), XInternAtom(dpy, state, False)) != atoms.end();
}

std::vector<unsigned long> StackingOrder(void* display) {
    std::vector<unsigned long> out;
    auto* dpy = static_cast<Display*>(display);
    if (!dpy)
        return out;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &count)) {
        // XQueryTree lists children bottom first, so the order is kept as it comes.
        out.assign(children, children + count);
        if (children)
            XFree(children);
    }
    return out;
}
} // namespace pavix::clock::x11
