/*
 * Keeps a rectangle and redraws the whole window around it after each selection, drag or edge
 * move. Press must come before DragTo, because it stores the arrow bits that tell DragTo which
 * edges to move.
 */
#include "overlay/CCurtainTool.h"

#include <QPainter>

#include <algorithm>

namespace pavix::overlay {

void CCurtainTool::Select() {
    const QSize client = m_surface.ClientSize();
    m_rect = {80, 80, client.width() - 80, client.height() - 80};
    Draw();
}

void CCurtainTool::Draw() {
    QImage* window = m_surface.Window();
    if (!window)
        return;
    const QSize client = m_surface.ClientSize();
    const CurtainRect& c = m_rect;
    QPainter p(window);
    // Source mode replaces the last picture, alpha included, before the black goes on; the arrows
    // then need SourceOver so that their smoothed edges blend.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(0, 0, m_surface.Canvas());
    const QRegion outside =
        QRegion(QRect(QPoint(0, 0), client)) - QRegion(c.L, c.T, c.R - c.L, c.B - c.T);
    for (const QRect& r : outside)
        p.fillRect(r, Qt::black);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(kOutlineBlue);
    for (int i = 0; i < 8; ++i)
        p.drawPolygon(CurtainArrow(c, i));
    p.end();
    m_surface.Repaint(QRect(QPoint(0, 0), client));
}

bool CCurtainTool::Press(QPoint p) {
    m_nBits = CurtainArrowAt(m_rect, p);
    return m_nBits != 0;
}

void CCurtainTool::DragTo(QPoint p) {
    m_rect = DragCurtain(m_rect, m_nBits, p);
    Draw();
}

void CCurtainTool::MoveEdge(bool top, int dy) {
    const int H = m_surface.ClientSize().height();
    // Each edge is held between 0 and the window height on its own, without regard to the other
    // edge.
    if (top)
        m_rect.T = std::clamp(m_rect.T + dy, 0, H);
    else
        m_rect.B = std::clamp(m_rect.B + dy, 0, H);
    Draw();
}

} // namespace pavix::overlay
