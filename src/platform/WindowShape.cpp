/*
 * Cuts and restores window shapes through the X Shape and XFixes extensions, on the connection Qt
 * itself uses. Each call that changes a shape first gets the widget's native window, does nothing
 * without a display, window or extension, and flushes at the end so that the request leaves at
 * once. Bounding shapes build up in the server: ReshapeArea edits whatever ShapeToNothing,
 * ShapeToWhole or earlier edits left there.
 */
#include "platform/WindowShape.h"

#include "platform/X11Display.h"

#include "platform/SessionKind.h"

#include <QGuiApplication>
#include <QWidget>

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/shape.h>

#include <string>
#include <vector>

namespace pavix {
namespace {

// The native window of a top-level widget, made now if it has none yet, so
// that a shape set before the first show is there when it maps.
Window NativeWindow(QWidget* window, Display** dpy) {
    *dpy = QtX11Display();
    if (!*dpy || !window)
        return 0;
    return static_cast<Window>(window->winId());
}

bool HasShape(Display* dpy) {
    int event = 0, error = 0;
    return XShapeQueryExtension(dpy, &event, &error);
}

// XRectangle has 16-bit fields, so positions must fit -32768..32767 and sizes 0..65535, or the
// casts change them.
std::vector<XRectangle> ToX(std::span<const QRect> rects) {
    std::vector<XRectangle> out;
    out.reserve(rects.size());
    for (const QRect& r : rects)
        out.push_back({static_cast<short>(r.x()), static_cast<short>(r.y()),
                       static_cast<unsigned short>(r.width()),
                       static_cast<unsigned short>(r.height())});
    return out;
}

void Combine(Display* dpy, Window w, int op, std::span<const QRect> rects) {
    if (rects.empty())
        return;
    std::vector<XRectangle> x = ToX(rects);
    XShapeCombineRectangles(dpy, w, ShapeBounding, 0, 0, x.data(), static_cast<int>(x.size()), op,
                            Unsorted);
}

} // namespace

bool CompositorRunning() {
    if (IsWaylandSession())
        return true;
    Display* dpy = QtX11Display();
    if (!dpy)
        return false;
    // Screen 0 gives _NET_WM_CM_S0. Interning creates a missing atom, and a selection nobody owns
    // then reads as None.
    const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(dpy));
    const Atom selection = XInternAtom(dpy, name.c_str(), False);
    return XGetSelectionOwner(dpy, selection) != None;
}

void ShapeToNothing(QWidget* window) {
    Display* dpy = nullptr;
    const Window w = NativeWindow(window, &dpy);
    if (!w || !HasShape(dpy))
        return;
    // Setting a list of zero rectangles makes an empty region, unlike the None mask in
    // ShapeToWhole, which removes the shape.
    XShapeCombineRectangles(dpy, w, ShapeBounding, 0, 0, nullptr, 0, ShapeSet, Unsorted);
    XFlush(dpy);
}

void ShapeToWhole(QWidget* window) {
    Display* dpy = nullptr;
    const Window w = NativeWindow(window, &dpy);
    if (!w || !HasShape(dpy))
        return;
    XShapeCombineMask(dpy, w, ShapeBounding, 0, 0, None, ShapeSet);
    XFlush(dpy);
}

// Needs ShapeToNothing first: a window without a shape counts as whole, so adding ink to it would
// change nothing.
void ReshapeArea(QWidget* window, std::span<const QRect> ink, std::span<const QRect> gaps) {
    Display* dpy = nullptr;
    if (ink.empty() && gaps.empty())
        return;
    const Window w = NativeWindow(window, &dpy);
    if (!w || !HasShape(dpy))
        return;
    Combine(dpy, w, ShapeUnion, ink);
    Combine(dpy, w, ShapeSubtract, gaps);
    XFlush(dpy);
}

void LetInputThrough(QWidget* window, bool through) {
    Display* dpy = nullptr;
    const Window w = NativeWindow(window, &dpy);
    int event = 0, error = 0;
    if (!w || !XFixesQueryExtension(dpy, &event, &error))
        return;
    if (through) {
        // The server copies the region into the window's shape, so it can be destroyed right
        // after.
        const XserverRegion empty = XFixesCreateRegion(dpy, nullptr, 0);
        XFixesSetWindowShapeRegion(dpy, w, ShapeInput, 0, 0, empty);
        XFixesDestroyRegion(dpy, empty);
    } else {
        XFixesSetWindowShapeRegion(dpy, w, ShapeInput, 0, 0, None);
    }
    XFlush(dpy);
}

} // namespace pavix
