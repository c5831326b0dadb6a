#pragma once
// The X11 side of ink over a live desktop: whether windows can be
// translucent (a compositing manager runs), and the bounding and input
// shapes of a top-level window. Shapes are in the window's device pixels.
// Off X11 (the offscreen platform of tests) every call does nothing.
#include <QRect>

#include <span>

class QWidget;

namespace pavix {

// True when a compositing manager owns _NET_WM_CM_S<screen>, or in a Wayland
// session, where the compositor blends XWayland's windows itself.
bool CompositorRunning();

// The window shows nothing at all (an empty bounding shape), or all of itself.
void ShapeToNothing(QWidget* window);
void ShapeToWhole(QWidget* window);
// Within an area of the window: the window shows the ink rectangles and lets
// the gaps through (either may be empty). The ink is added before the gaps
// are cut, so ink that stays never blinks.
void ReshapeArea(QWidget* window, std::span<const QRect> ink, std::span<const QRect> gaps);
// Every click, drag and wheel goes to the windows below (an empty input
// shape), or input follows the bounding shape again.
void LetInputThrough(QWidget* window, bool through);

} // namespace pavix
