#include "overlay/CFocusLampTool.h"

#include "overlay/OverlayDefs.h"
#include "overlay/OverlayGeometry.h"
#include "platform/StringTable.h"

#include <QPainter>
#include <QPainterPath>

namespace pavix::overlay {

void CFocusLampTool::Draw(LensRepaint how) {
    QImage* window = m_surface.Window();
    if (!window)
        return;
    const QSize client = m_surface.ClientSize();
    const QRect lamp = Frame();
    const QRect source = ClampToOverlay(lamp, client.width(), client.height());

    // Outside the old and the new lamp the window is black already, whatever
    // the lamp's shape.
    const QRect area = LensArea(lamp);
    const QRegion repaint = RepaintRegion(how, 0, area);

    // Black first, then the lit shape over it: the result does not depend on
    // what the window showed before, so a partial repaint equals a full one.
    QPainter p(window);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    for (const QRect& r : repaint)
        p.fillRect(r, Qt::black);
    if (!DrawLitShape(p, lamp)) {
        // Painted clip and pen: only where the frame image cannot be used.
        QPainterPath overlay;
        overlay.addRect(0, 0, client.width(), client.height());
        const QPainterPath outline = ShapePath(QRectF(lamp), IsEllipse());
        p.setRenderHint(QPainter::Antialiasing);
        p.setClipPath(outline.intersected(overlay));
        p.drawImage(QRectF(source), m_surface.Canvas(), m_surface.ImagePixels(source));
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        p.setPen(QPen(kOutlineBlue, 40));
        p.setBrush(Qt::NoBrush);
        p.drawPath(outline);
    }
    p.end();
    Repainted(repaint, 0, area);
}

bool CFocusLampTool::DrawLitShape(QPainter& p, const QRect& lamp) {
    // Images in client pixels only.
    const QImage& canvas = m_surface.Canvas();
    if (canvas.devicePixelRatio() != 1.0 || lamp.isEmpty())
        return false;
    // The canvas under the lamp, copied as it is, then the frame laid over
    // it: black outside the shape and the inner half of a 40-pixel outline,
    // drawn once per size and shape. Painted clips and pens cost several
    // times as much for every move.
    const QRect lit = lamp.intersected(canvas.rect());
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(lit.topLeft(), canvas, lit);
    if (m_frame.size() != lamp.size() || m_nFrameType != m_settings.type) {
        m_frame = QImage(lamp.size(), QImage::Format_ARGB32_Premultiplied);
        m_frame.fill(Qt::black);
        const QPainterPath outline = ShapePath(QRectF(m_frame.rect()), IsEllipse());
        QPainter f(&m_frame);
        f.setRenderHint(QPainter::Antialiasing);
        f.setClipPath(outline);
        f.setCompositionMode(QPainter::CompositionMode_Clear);
        f.fillRect(m_frame.rect(), Qt::transparent);
        f.setCompositionMode(QPainter::CompositionMode_SourceOver);
        f.setPen(QPen(kOutlineBlue, 40));
        f.setBrush(Qt::NoBrush);
        f.drawPath(outline);
        m_nFrameType = m_settings.type;
    }
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.drawImage(lamp.topLeft(), m_frame);
    return true;
}

void CFocusLampTool::Grow(bool larger) {
    const QSize client = m_surface.ClientSize();
    FocusLampSettings& s = m_settings;
    if (larger) {
        s.height = std::min(s.height + 10, client.height());
        s.width = std::min(s.width + 10, client.width());
    } else {
        s.height = std::max(s.height - 10, 40);
        s.width = std::max(s.width - 10, 40);
    }
    Draw();
}

void CFocusLampTool::GrowBy(int dx, int dy) {
    m_settings.width += dx / 20;
    m_settings.height += dy / 20;
    Draw();
}

void CFocusLampTool::AddMenuItems(QList<OverlayMenuItem>& items) const {
    for (int i = 0; i < 2; ++i)
        items.append(
            {ID_MENU_LAMP_RECT + i, LoadString(IDS_MENU_LAMP_RECT + i), m_settings.type == i + 1});
}

bool CFocusLampTool::OnMenuCommand(int id) {
    if (id != ID_MENU_LAMP_RECT && id != ID_MENU_LAMP_ELLIPSE)
        return false;
    m_settings.type = id - ID_MENU_LAMP_RECT + 1; // used at the next drawing
    return true;
}

} // namespace pavix::overlay
