/*
 * Pointer input moves or resizes the lens and ends in the derived Draw, except for a press that
 * grabs the frame. A Draw gets from RepaintRegion what to compose and then calls Repainted, whose
 * record decides whether the next move can be a partial one.
 */
#include "overlay/CLensTool.h"

#include "overlay/OverlayGeometry.h"

namespace pavix::overlay {

QPainterPath CLensTool::ShapePath(const QRectF& r, bool ellipse) {
    QPainterPath path;
    if (ellipse)
        path.addEllipse(r);
    else
        path.addRect(r);
    return path;
}

QPainterPath CLensTool::RingPath(const QRectF& outer, bool ellipse) {
    QPainterPath ring = ShapePath(outer, ellipse);
    // Under QPainterPath's default odd-even fill the second shape cuts a hole in the first,
    // leaving a band 20 pixels wide.
    ring.addPath(ShapePath(outer.adjusted(20, 20, -20, -20), ellipse));
    return ring;
}

void CLensTool::CentreOn(QPoint p, LensRepaint how) {
    const QSize size = Size();
    m_pos = p - QPoint(size.width() / 2, size.height() / 2);
    Draw(how);
}

bool CLensTool::Press(QPoint p) {
    const QRect lens = Frame();
    const bool ellipse = IsEllipse();
    if (InGripBand(lens, p, ellipse)) {
        if (!ellipse)
            GrabbedHandle() = FrameHandleAt(lens, p);
        return true;
    }
    CentreOn(p);
    return false;
}

void CLensTool::Drag(QPoint p, int dx, int dy) {
    const int handle = IsEllipse() ? 8 : GrabbedHandle();
    const QRect r = ResizeFrame(Frame(), handle, p, dx, dy);
    m_pos = r.topLeft();
    SetSize(r.size());
    Draw();
}

QRect CLensTool::LensArea(const QRect& lens) const {
    // A 100 x 50 lens at (-10, 5) gives 92 x 54 at (0, 3) in a large enough window.
    return lens.adjusted(-2, -2, 2, 2).intersected(QRect(QPoint(0, 0), m_surface.ClientSize()));
}

QRegion CLensTool::RepaintRegion(LensRepaint how, int look, const QRect& area) const {
    const bool partial = how == LensRepaint::Changed && m_bShown && m_nShownLook == look &&
                         m_nShownAt == m_surface.WindowChanges();
    return partial ? QRegion(m_shownArea) + area
                   : QRegion(QRect(QPoint(0, 0), m_surface.ClientSize()));
}

void CLensTool::Repainted(const QRegion& region, int look, const QRect& area) {
    for (const QRect& r : region)
        m_surface.Repaint(r);
    m_bShown = true;
    m_nShownLook = look;
    m_shownArea = area;
    // Read after the Repaint calls; a different count at the next drawing makes RepaintRegion
    // return the whole window.
    m_nShownAt = m_surface.WindowChanges();
}

} // namespace pavix::overlay
