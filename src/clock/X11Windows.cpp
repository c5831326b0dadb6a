#include "clock/X11Windows.h"

#include <QGuiApplication>

#include <X11/Xlib.h>

namespace pavix::clock::x11 {
namespace {

// Frames of reparenting window managers nest clients at most this deep.
constexpr int kMaxDepth = 3;

void Collect(Display* dpy, Window parent, int depth, const std::function<bool(unsigned long)>& keep,
             std::vector<unsigned long>& out) {
    Window root = 0, parentOut = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(dpy, parent, &root, &parentOut, &children, &count))
        return;
    for (unsigned int i = 0; i < count; ++i) {
        if (keep(children[i]))
            out.push_back(children[i]);
        else if (depth + 1 < kMaxDepth)
            Collect(dpy, children[i], depth + 1, keep, out);
    }
    if (children)
        XFree(children);
}

} // namespace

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
        if (parent == rootWindow || parent == 0)
            return current;
        current = parent;
    }
}

} // namespace pavix::clock::x11

namespace pavix::clock::x11 {
void Sync(void* display) {
    if (display)
        XSync(static_cast<Display*>(display), False);
}
} // namespace pavix::clock::x11
