// Drawing of the overlay's tools into the canvas and onto the window.
#include "overlay/CDlgTeach.h"

#include "overlay/OverlayCursors.h"
#include "platform/InputInjector.h"

#include <QPainter>
#include <QPainterPath>

namespace pavix::overlay {

namespace {
const QColor kOutlineBlue(0, 0, 255);

// A 1-pixel outline covering x .. x + w and y .. y + h, corners included.
void DrawOutline(QImage& image, const QRect& r) {
    QPainter p(&image);
    p.fillRect(QRect(r.x(), r.y(), r.width() + 1, 1), kOutlineBlue);
    p.fillRect(QRect(r.x(), r.y() + r.height(), r.width() + 1, 1), kOutlineBlue);
    p.fillRect(QRect(r.x(), r.y(), 1, r.height() + 1), kOutlineBlue);
    p.fillRect(QRect(r.x() + r.width(), r.y(), 1, r.height() + 1), kOutlineBlue);
}
} // namespace

void CDlgTeach::DrawCanvasToWindow() {
    if (!m_bWindowClip || !HasImages())
        return;
    QPainter p(&m_shown);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(0, 0, m_canvas);
    p.end();
    WindowUpdateAll();
}

void CDlgTeach::DrawSegment(QPointF from, QPointF to, QRgb color, qreal width) {
    if (!HasImages())
        return; // off: there is no picture to draw on
    const qreal margin = std::max<qreal>(width, 1.0) / 2 + 2;
    const QRect dirty = QRectF(from, to)
                            .normalized()
                            .adjusted(-margin, -margin, margin, margin)
                            .toAlignedRect()
                            .intersected(QRect(0, 0, m_nWidth, m_nHeight));
    NoteCanvasChange(dirty);
    if (qAlpha(color) != 255) {
        DrawTranslucentSegment(from, to, color, width, dirty);
    } else {
        EndStrokeLayer();
        QPainter p(&m_canvas);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor::fromRgba(color), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawLine(from, to);
    }
    if (!m_bWindowClip || dirty.isEmpty())
        return;
    // The pens show the canvas: the window gets the piece just drawn.
    QPainter p(&m_shown);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(QRectF(dirty), m_canvas, ImagePixels(dirty));
    p.end();
    WindowUpdate(dirty);
}

void CDlgTeach::DrawTranslucentSegment(QPointF from, QPointF to, QRgb color, qreal width,
                                       const QRect& dirty) {
    // Overlapping round caps would blend twice; the stroke is drawn opaque into
    // its own layer and the layer laid once over the picture from before it.
    if (!m_bStrokeLayer || m_strokeLayerColor != color) {
        m_strokeBase = m_canvas.copy();
        if (m_strokeLayer.size() != m_canvas.size())
            m_strokeLayer = QImage(m_canvas.size(), QImage::Format_ARGB32_Premultiplied);
        m_strokeLayer.setDevicePixelRatio(m_canvas.devicePixelRatio());
        m_strokeLayer.fill(Qt::transparent);
        m_strokeLayerColor = color;
        m_bStrokeLayer = true;
    }
    {
        QPainter p(&m_strokeLayer);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor::fromRgb(color | 0xFF000000u), width, Qt::SolidLine, Qt::RoundCap,
                      Qt::RoundJoin));
        p.drawLine(from, to);
    }
    if (dirty.isEmpty())
        return;
    const QRectF target(dirty);
    const QRectF source = ImagePixels(dirty);
    QPainter p(&m_canvas);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(target, m_strokeBase, source);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.setOpacity(qAlpha(color) / 255.0);
    p.drawImage(target, m_strokeLayer, source);
}

// ---- eraser ---------------------------------------------------------------

void CDlgTeach::SelectEraser() {
    DrawCanvasToWindow();
    m_ptLastDown = QPoint(m_nWidth / 2, m_nHeight / 2);
    const int h = 25 * m_pen.eraserSize;
    const int x = m_ptLastDown.x(), y = m_ptLastDown.y();
    if (m_bWindowClip && x > 0 && x < m_nWidth && y > 0 && y < m_nHeight)
        DrawOutline(m_shown, QRect(x - h + 1, y - h + 1, 2 * h - 2, 2 * h - 2));
    m_nTool = TOOL_ERASER;
    m_bHavePrevious = 0;
}

void CDlgTeach::EraseAt(QPoint pt) {
    if (!HasImages())
        return;
    EndStrokeLayer();
    const int h = 25 * m_pen.eraserSize;
    const int x = pt.x(), y = pt.y();
    const QRect square = ClampToOverlay(QRect(x - h, y - h, 2 * h, 2 * h), m_nWidth, m_nHeight);
    NoteCanvasChange(square);
    {
        QPainter p(&m_canvas);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(QRectF(square), m_background, ImagePixels(square));
    }
    // Redrawing the whole canvas also removes the previous outline.
    DrawCanvasToWindow();
    if (m_bWindowClip && x > 0 && x < m_nWidth && y > 0 && y < m_nHeight)
        DrawOutline(m_shown, QRect(x - h + 1, y - h + 1, 2 * h - 2, 2 * h - 2));
}

// ---- magnifier and focus lamp ---------------------------------------------

void CDlgTeach::SelectMagnifier() {
    m_ptLastDown = QPoint(m_nWidth / 2, m_nHeight / 2);
    m_ptMagnifier = m_ptLastDown - QPoint(m_magnifier.width / 2, m_magnifier.height / 2);
    m_nTool = TOOL_MAGNIFIER;
    DrawMagnifier(LensRepaint::Full);
    m_bHavePrevious = 0;
}

QRect CDlgTeach::LensArea(const QRect& lens) const {
    // The outline is clipped to the shape; two pixels cover the anti-aliased edge.
    return lens.adjusted(-2, -2, 2, 2).intersected(QRect(0, 0, m_nWidth, m_nHeight));
}

void CDlgTeach::DrawMagnifier(LensRepaint how) {
    if (!m_bWindowClip || m_shown.isNull())
        return;
    const MagnifierSettings& m = m_magnifier;
    const int scale = std::max(m.scale, 1);
    const int lw = m.type == 1 ? m_nWidth : m.width;
    const int lh = m.type == 1 ? m_nHeight : m.height;
    const int alpha = VeilAlpha(m.transparency);
    QRect dest(m_ptMagnifier, QSize(lw, lh));
    // The enlarged piece is centred on the lens's centre (for the full-screen
    // type, the point the lens follows), so the lens shows what it covers.
    const QPoint centre = m_ptMagnifier + QPoint(m.width / 2, m.height / 2);
    const QSize sourceSize(lw / scale, lh / scale);
    QRect source(centre - QPoint(sourceSize.width() / 2, sourceSize.height() / 2), sourceSize);
    if (m.type == 1)
        dest = ClampToOverlay(dest, m_nWidth, m_nHeight);
    source = ClampToOverlay(source, m_nWidth, m_nHeight);

    // Outside the lens the window shows the veiled canvas. While that is
    // still there from the last drawing, only the old and the new lens
    // areas are composed again; everything else would come out the same.
    const QRect area = LensArea(dest);
    const bool partial = how == LensRepaint::Changed && m.type != 1 &&
                         m_lensShown.tool == TOOL_MAGNIFIER && m_lensShown.type == m.type &&
                         m_lensShown.veilAlpha == alpha;
    const QRegion repaint =
        partial ? QRegion(m_lensShown.area) + area : QRegion(0, 0, m_nWidth, m_nHeight);

    // Composed straight into what the window shows: it reaches the screen in
    // one repaint.
    QPainter p(&m_shown);
    // When the enlarged piece covers everything, neither picture nor veil shows.
    const bool covered = m.type == 1 && dest.contains(QRect(0, 0, m_nWidth, m_nHeight));
    if (!covered) {
        const QColor veil(0, 0, 0, alpha);
        for (const QRect& r : repaint) {
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.drawImage(QRectF(r), m_canvas, ImagePixels(r));
            p.setCompositionMode(QPainter::CompositionMode_SourceOver);
            p.fillRect(r, veil);
        }
    }
    if (m.type == 1) {
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(QRectF(dest), m_canvas, ImagePixels(source));
    } else {
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape, ring;
        const QRectF outer(dest), inner = QRectF(dest).adjusted(20, 20, -20, -20);
        if (m.type == 3) {
            shape.addEllipse(outer);
            ring.addEllipse(outer);
            ring.addEllipse(inner);
        } else {
            shape.addRect(outer);
            ring.addRect(outer);
            ring.addRect(inner);
        }
        // The enlarged piece fills the shape as a texture: one pass over the
        // lens, no clip mask to build. White shows where there is no piece.
        QImage piece = m_canvas.copy(ImagePixels(source).toAlignedRect());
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
            p.fillPath(ring, kOutlineBlue);
        else
            p.fillPath(shape, kOutlineBlue);
    }
    p.end();
    for (const QRect& r : repaint)
        WindowUpdate(r);
    m_lensShown = {TOOL_MAGNIFIER, m.type, alpha, area};
}

void CDlgTeach::SelectFocusLamp() {
    m_ptLastDown = QPoint(m_nWidth / 2, m_nHeight / 2);
    m_ptFocusLamp = m_ptLastDown - QPoint(m_focusLamp.width / 2, m_focusLamp.height / 2);
    m_nTool = TOOL_FOCUS_LAMP;
    DrawFocusLamp(LensRepaint::Full);
    m_bHavePrevious = 0;
}

void CDlgTeach::DrawFocusLamp(LensRepaint how) {
    if (!m_bWindowClip || m_shown.isNull())
        return;
    const QRect lamp(m_ptFocusLamp, QSize(m_focusLamp.width, m_focusLamp.height));
    const QRect source = ClampToOverlay(lamp, m_nWidth, m_nHeight);
    QPainterPath overlay;
    overlay.addRect(0, 0, m_nWidth, m_nHeight);
    QPainterPath outline;
    if (m_focusLamp.type == 2)
        outline.addEllipse(QRectF(lamp));
    else
        outline.addRect(QRectF(lamp));
    const QPainterPath shape = outline.intersected(overlay);

    // Outside the old and the new lamp the window is black already.
    const QRect area = LensArea(lamp);
    const bool partial = how == LensRepaint::Changed && m_lensShown.tool == TOOL_FOCUS_LAMP;
    const QRegion repaint =
        partial ? QRegion(m_lensShown.area) + area : QRegion(0, 0, m_nWidth, m_nHeight);

    // Black first, then the lit shape over it: the result does not depend on
    // what the window showed before, so a partial repaint equals a full one.
    QPainter p(&m_shown);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    for (const QRect& r : repaint)
        p.fillRect(r, Qt::black);
    p.setRenderHint(QPainter::Antialiasing);
    p.setClipPath(shape);
    p.drawImage(QRectF(source), m_canvas, ImagePixels(source));
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.setPen(QPen(kOutlineBlue, 40));
    p.setBrush(Qt::NoBrush);
    p.drawPath(outline);
    p.end();
    for (const QRect& r : repaint)
        WindowUpdate(r);
    m_lensShown = {TOOL_FOCUS_LAMP, m_focusLamp.type, 0, area};
}

QRect CDlgTeach::LensRect() const {
    if (m_nTool == TOOL_FOCUS_LAMP)
        return QRect(m_ptFocusLamp, QSize(m_focusLamp.width, m_focusLamp.height));
    return QRect(m_ptMagnifier, QSize(m_magnifier.width, m_magnifier.height));
}

bool CDlgTeach::LensIsEllipse() const {
    return m_nTool == TOOL_FOCUS_LAMP ? m_focusLamp.type == 2 : m_magnifier.type == 3;
}

void CDlgTeach::CentreLensOn(QPoint p) {
    if (m_nTool == TOOL_FOCUS_LAMP)
        m_ptFocusLamp = p - QPoint(m_focusLamp.width / 2, m_focusLamp.height / 2);
    else
        m_ptMagnifier = p - QPoint(m_magnifier.width / 2, m_magnifier.height / 2);
    DrawLens();
}

void CDlgTeach::DrawLens() {
    if (m_nTool == TOOL_FOCUS_LAMP)
        DrawFocusLamp();
    else
        DrawMagnifier();
}

// ---- blank screen and curtain ---------------------------------------------

void CDlgTeach::SelectBlankScreen() {
    m_nTool = TOOL_BLANK_SCREEN;
    if (!m_bWindowClip || !HasImages())
        return;
    m_shown.fill(Qt::black);
    WindowUpdateAll();
}

void CDlgTeach::SelectCurtain() {
    m_nTool = TOOL_CURTAIN;
    m_curtain = {80, 80, m_nWidth - 80, m_nHeight - 80};
    DrawCurtain();
    MoveCursorTo(QPoint(m_nWidth / 2, 80));
}

void CDlgTeach::DrawCurtain() {
    if (!m_bWindowClip || !HasImages())
        return;
    const CurtainRect& c = m_curtain;
    QPainter p(&m_shown);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(0, 0, m_canvas);
    const QRegion outside =
        QRegion(0, 0, m_nWidth, m_nHeight) - QRegion(c.L, c.T, c.R - c.L, c.B - c.T);
    for (const QRect& r : outside)
        p.fillRect(r, Qt::black);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(kOutlineBlue);
    for (int i = 0; i < 8; ++i)
        p.drawPolygon(CurtainArrow(c, i));
    p.end();
    WindowUpdateAll();
}

} // namespace pavix::overlay
