#pragma once
// What the overlay's presentation tools (magnifier, focus lamp, curtain) draw
// on, and what they hand back for the right-click menu. Each tool keeps its
// own settings and position and composes its picture from the canvas into
// what the window shows; the overlay owns the tools and routes its input to
// the current one.
#include <QColor>
#include <QImage>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QString>

#include <cstdint>

namespace pavix::overlay {

struct OverlayMenuItem {
    int id = 0; // 0 for a separator
    QString text;
    bool checked = false;
    bool enabled = true;
};

// The lenses' outlines and the curtain's arrows.
inline const QColor kOutlineBlue{0, 0, 255};

// A lens drawn again with the same look repaints only where it was and where
// it is now; Full composes the whole window again.
enum class LensRepaint { Changed, Full };

// The overlay as a tool sees it.
class IToolSurface {
  public:
    virtual ~IToolSurface() = default;
    // The work area's size in client units.
    virtual QSize ClientSize() const = 0;
    // Background plus drawing, in image pixels; null while the overlay is off.
    virtual const QImage& Canvas() const = 0;
    // What the window shows, for the tool to compose into; null while the
    // window cannot be drawn on (hidden, or off).
    virtual QImage* Window() = 0;
    // Whether Window() has a picture to draw into (without making it).
    virtual bool CanDraw() const = 0;
    // The window shows rect (client units) of Window() again.
    virtual void Repaint(const QRect& rect) = 0;
    // The window shows the canvas's sourcePixels stretched over dest, which
    // covers it: drawn straight onto the screen at its repaint, and into
    // Window() only should anyone draw there or look at it.
    virtual void ShowStretched(const QRect& dest, const QRect& sourcePixels) = 0;
    // Counts every change of Window() by anyone: while it stands where a tool
    // left it, the tool's picture is still there.
    virtual std::uint64_t WindowChanges() const = 0;
    // A client rectangle in the images' pixels.
    virtual QRectF ImagePixels(const QRect& client) const = 0;
};

} // namespace pavix::overlay
