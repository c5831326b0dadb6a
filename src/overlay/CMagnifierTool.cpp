#include "overlay/CMagnifierTool.h"

#include "overlay/OverlayDefs.h"
#include "overlay/OverlayGeometry.h"
#include "platform/StringTable.h"

#include <QPainter>
#include <QPainterPath>

namespace pavix::overlay {

void CMagnifierTool::Draw(LensRepaint how) {
    if (!m_surface.CanDraw())
        return;
    const QImage& canvas = m_surface.Canvas();
    const QSize client = m_surface.ClientSize();
    const int W = client.width(), H = client.height();
    const MagnifierSettings& m = m_settings;
    const int scale = std::max(m.scale, 1);
    const int lw = m.type == 1 ? W : m.width;
    const int lh = m.type == 1 ? H : m.height;
    const int alpha = VeilAlpha(m.transparency);
    QRect dest(Position(), QSize(lw, lh));
    // The enlarged piece is centred on the lens's centre (for the full-screen
    // type, the point the lens follows), so the lens shows what it covers.
    const QPoint centre = Position() + QPoint(m.width / 2, m.height / 2);
    const QSize sourceSize(lw / scale, lh / scale);
    QRect source(centre - QPoint(sourceSize.width() / 2, sourceSize.height() / 2), sourceSize);
    if (m.type == 1)
        dest = ClampToOverlay(dest, W, H);
    source = ClampToOverlay(source, W, H);

    // Outside the lens the window shows the veiled canvas. While that is
    // still there from the last drawing, only the old and the new lens
    // areas are composed again; everything else would come out the same.
    // The full-screen type covers everything anyway.
    const QRect area = LensArea(dest);
    const int look = m.type * 256 + alpha;
    const QRegion repaint = RepaintRegion(m.type == 1 ? LensRepaint::Full : how, look, area);

    const QRect sourcePixels = m_surface.ImagePixels(source).toAlignedRect();
    // When the enlarged piece covers everything, neither picture nor veil
    // shows, and the window draws the piece straight from the canvas.
    const bool covered = m.type == 1 && dest.contains(QRect(0, 0, W, H));
    if (covered) {
        m_surface.ShowStretched(dest, sourcePixels);
        Repainted(QRegion(), look, area);
        return;
    }
    // Composed straight into what the window shows: it reaches the screen in
    // one repaint.
    QPainter p(m_surface.Window());
    const QImage& veiled = Veiled(canvas, alpha);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    for (const QRect& r : repaint)
        p.drawImage(QRectF(r), veiled, m_surface.ImagePixels(r));
    if (m.type == 1) {
        p.drawImage(QRectF(dest), canvas, QRectF(sourcePixels));
    } else if (!DrawFramedLens(p, dest, sourcePixels, canvas)) {
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF outer(dest), inner = QRectF(dest).adjusted(20, 20, -20, -20);
        const QPainterPath shape = ShapePath(outer, IsEllipse());
        // The enlarged piece fills the shape as a texture. White shows where
        // there is no piece.
        QImage piece = canvas.copy(sourcePixels);
        if (piece.isNull() || source.width() <= 0 || source.height() <= 0) {
            p.fillPath(shape, Qt::white);
        } else {
            piece.setDevicePixelRatio(1.0);
            QBrush texture(piece);
            texture.setTransform(QTransform::fromTranslate(dest.x(), dest.y())
                                     .scale(qreal(dest.width()) / piece.width(),
                                            qreal(dest.height()) / piece.height()));
            p.fillPath(shape, texture);
        }
        // The inner half of a 40-pixel outline on the lens's edge.
        if (inner.width() > 0 && inner.height() > 0)
            p.fillPath(RingPath(outer, IsEllipse()), kOutlineBlue);
        else
            p.fillPath(shape, kOutlineBlue);
    }
    p.end();
    Repainted(repaint, look, area);
}

const QImage& CMagnifierTool::Veiled(const QImage& canvas, int alpha) {
    // Composed once per canvas and veil; a lens move only copies from it.
    if (m_veiled.isNull() || m_veiledFrom != canvas.cacheKey() || m_veiledAlpha != alpha ||
        m_veiled.size() != canvas.size()) {
        m_veiled = canvas.copy();
        QPainter p(&m_veiled);
        p.fillRect(QRect(QPoint(0, 0), canvas.size()), QColor(0, 0, 0, alpha));
        p.end();
        m_veiledFrom = canvas.cacheKey();
        m_veiledAlpha = alpha;
    }
    return m_veiled;
}

bool CMagnifierTool::DrawFramedLens(QPainter& p, const QRect& dest, const QRect& sourcePixels,
                                    const QImage& canvas) {
    // Images in client pixels only, with an outline that leaves room inside,
    // and a piece that lies on the canvas.
    const QRect inner = dest.adjusted(20, 20, -20, -20);
    if (canvas.devicePixelRatio() != 1.0 || inner.isEmpty() || sourcePixels.isEmpty() ||
        !canvas.rect().contains(sourcePixels))
        return false;
    const bool ellipse = m_settings.type == 3;

    // The enlarged piece, scaled by Qt's blit: painted texture fills cost
    // several times as much.
    if (m_lens.size() != dest.size())
        m_lens = QImage(dest.size(), QImage::Format_ARGB32_Premultiplied);
    m_lens.fill(Qt::transparent);
    {
        QPainter lens(&m_lens);
        lens.drawImage(QRectF(m_lens.rect()), canvas, QRectF(sourcePixels));
    }
    // The piece shows inside the outline only: plain copies of the rows of
    // the inner shape, with two pixels for the outline's anti-aliased edge.
    const QRegion visible =
        ellipse ? QRegion(inner.adjusted(-2, -2, 2, 2), QRegion::Ellipse) : QRegion(inner);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    for (const QRect& r : visible)
        p.drawImage(r.topLeft(), m_lens, r.translated(-dest.topLeft()));

    // The inner half of a 40-pixel outline on the lens's edge, drawn once per
    // size and shape.
    if (m_ring.size() != dest.size() || m_bRingEllipse != ellipse) {
        m_ring = QImage(dest.size(), QImage::Format_ARGB32_Premultiplied);
        m_ring.fill(Qt::transparent);
        QPainter r(&m_ring);
        r.setRenderHint(QPainter::Antialiasing);
        r.fillPath(RingPath(QRectF(m_ring.rect()), ellipse), kOutlineBlue);
        m_bRingEllipse = ellipse;
    }
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.drawImage(dest.topLeft(), m_ring);
    return true;
}

bool CMagnifierTool::Scale(bool larger) {
    const int scale =
        larger ? std::min(m_settings.scale + 1, 4) : std::max(m_settings.scale - 1, 1);
    if (scale == m_settings.scale)
        return false;
    m_settings.scale = scale;
    return true;
}

void CMagnifierTool::AddMenuItems(QList<OverlayMenuItem>& items) const {
    auto add = [&](int id, unsigned stringId, bool checked) {
        items.append({id, LoadString(stringId), checked});
    };
    auto separator = [&] { items.append({0, QString(), false}); };
    for (int i = 0; i < 4; ++i)
        add(ID_MENU_SCALE_FIRST + i, IDS_MENU_SCALE_FIRST + i, m_settings.scale == i + 1);
    separator();
    for (int i = 0; i < 6; ++i)
        add(ID_MENU_TRANSP_FIRST + i, IDS_MENU_TRANSP_FIRST + i, m_settings.transparency == 20 * i);
    separator();
    for (int i = 0; i < 3; ++i)
        add(ID_MENU_MAGTYPE_FIRST + i, IDS_MENU_MAGTYPE_FIRST + i, m_settings.type == i + 1);
}

bool CMagnifierTool::OnMenuCommand(int id) {
    // A choice is used at the next drawing of the lens.
    if (id >= ID_MENU_SCALE_FIRST && id <= ID_MENU_SCALE_LAST)
        m_settings.scale = id - ID_MENU_SCALE_FIRST + 1;
    else if (id >= ID_MENU_TRANSP_FIRST && id <= ID_MENU_TRANSP_LAST)
        m_settings.transparency = 20 * (id - ID_MENU_TRANSP_FIRST);
    else if (id >= ID_MENU_MAGTYPE_FIRST && id <= ID_MENU_MAGTYPE_LAST)
        m_settings.type = id - ID_MENU_MAGTYPE_FIRST + 1;
    else
        return false;
    return true;
}

} // namespace pavix::overlay
