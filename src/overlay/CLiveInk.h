#pragma once
// Live ink: the overlay's ink over a desktop that keeps moving. In the
// drawing state the pen and mouse write with the current tool; in the
// pointing state the ink stays on the screen and every click, drag and wheel
// goes to the windows below.
//
// With a compositing manager the overlay is a translucent window whose
// transparent pixels show the desktop. Without one the window is shaped to
// its ink: each repaint reshapes only the rectangles it repainted, and an
// invisible window just below it takes the pointer where there is no ink
// while drawing. This class keeps the state and the window's shapes; the
// overlay keeps the ink.
#include "platform/CompositorWatch.h"
#include "platform/GlobalHotKey.h"
#include "platform/InputCatcher.h"

#include <QImage>
#include <QRect>
#include <QRegion>

#include <functional>
#include <vector>

class QPainter;
class QWidget;

namespace pavix::overlay {

class CLiveInk {
  public:
    // A tile's pixels as rows of rectangles: the ink the window shows and the
    // gaps it lets through (rows alike are merged into one taller rectangle).
    struct ShapeRuns {
        std::vector<QRect> ink, gaps;
    };
    // Pixels at least this opaque belong to the shape; fainter edges of the
    // antialiased ink are let through, so no dark fringe shows.
    static constexpr int kShapeAlpha = 40;
    static ShapeRuns SplitRows(const QImage& tile, QPoint origin, int minAlpha = kShapeAlpha);
    // The tile as an uncomposited screen shows it: each kept pixel at its own
    // colour at full strength, since nothing blends it with the desktop.
    static void MakeOpaque(QImage& tile, int minAlpha = kShapeAlpha);

    // window: the overlay. pointer: what the catcher takes, in client units;
    // toggle: the F9 key, from whichever window has the focus.
    CLiveInk(QWidget& window, std::function<void(const CaughtPointer&, QPoint client)> pointer,
             std::function<void()> toggle);

    // On: drawing first; whether the window is shaped is decided here, and
    // again whenever a compositing manager comes or goes.
    void Start();
    void Stop();
    bool IsOn() const { return m_bOn; }
    bool Drawing() const { return m_bOn && m_bDrawing; }
    bool Shaped() const { return m_bOn && m_bShaped; }
    void SetDrawing(bool drawing);
    // Before the window maps: a shaped window starts showing nothing.
    void BeforeShow();
    // Once shown or raised: input goes where the state says.
    void ApplyInput();
    void Hidden();

    // A shaped window's repaint: the window's picture for the region, with
    // what is painted over it (paintOver, in client units), drawn to the
    // window; then the window's shape follows those rectangles. paintOver
    // may be empty (nothing over the picture).
    void PaintShaped(QPainter& painter, const QRegion& region, const QImage& shown, qreal dpr,
                     const std::function<void(QPainter&)>& paintOver);

    const CInputCatcher& Catcher() const { return m_catcher; }
    bool HotKeyArmed() const { return m_hotKey.Armed(); }

  private:
    void CompositorChanged(bool running);

    QWidget& m_window;
    bool m_bOn = false;
    bool m_bDrawing = true;
    bool m_bShaped = false;
    QRegion m_shape; // the ink the window is shaped to, device pixels
    CInputCatcher m_catcher;
    CGlobalHotKey m_hotKey;
    CCompositorWatch m_compositor{[this](bool running) { CompositorChanged(running); }};
};

} // namespace pavix::overlay
