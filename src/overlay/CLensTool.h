#pragma once
// What the magnifier and the focus lamp share: a lens at a position with a
// frame that the pen grabs in its grip band and drags by one of eight handles
// (an ellipse by its bottom-right), and the bookkeeping that lets a lens moved
// with the same look repaint only its old and its new area.
#include "overlay/OverlayTool.h"

#include <QPainterPath>
#include <QPoint>
#include <QRegion>

namespace pavix::overlay {

class CLensTool {
  public:
    explicit CLensTool(IToolSurface& surface) : m_surface(surface) {}
    virtual ~CLensTool() = default;
    CLensTool(const CLensTool&) = delete;
    CLensTool& operator=(const CLensTool&) = delete;

    // Top-left corner of the lens.
    QPoint& Position() { return m_pos; }
    QRect Frame() const { return QRect(m_pos, Size()); }
    virtual QSize Size() const = 0;
    virtual bool IsEllipse() const = 0;
    virtual void Draw(LensRepaint how = LensRepaint::Changed) = 0;

    void CentreOn(QPoint p, LensRepaint how = LensRepaint::Changed);
    // A press at p: true when it grabs the frame (in its grip band, choosing
    // a handle); otherwise the lens is centred on p.
    bool Press(QPoint p);
    // The grabbed frame follows the pointer, now at p after moving (dx, dy).
    void Drag(QPoint p, int dx, int dy);

  protected:
    virtual void SetSize(QSize size) = 0;
    virtual int& GrabbedHandle() = 0;

    // The lens's area in the window: the outline is clipped to the shape; two
    // pixels cover the anti-aliased edge.
    QRect LensArea(const QRect& lens) const;
    // What to compose again for a lens now covering area with the given look:
    // the old and the new area while the last picture of the same look is
    // still in the window, else the whole window.
    QRegion RepaintRegion(LensRepaint how, int look, const QRect& area) const;
    // Asks the window to show region again and remembers the picture.
    void Repainted(const QRegion& region, int look, const QRect& area);
    // The lens's outline over r: an ellipse, or r itself.
    static QPainterPath ShapePath(const QRectF& r, bool ellipse);
    // The inner half of the 40-pixel outline on the edge of outer.
    static QPainterPath RingPath(const QRectF& outer, bool ellipse);

    IToolSurface& m_surface;

  private:
    QPoint m_pos{450, 340};
    // The picture this lens last left in the window.
    bool m_bShown = false;
    int m_nShownLook = 0;
    QRect m_shownArea;
    std::uint64_t m_nShownAt = 0;
};

} // namespace pavix::overlay
