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
    if (!m_bWindowClip)
        return;
    QPainter p(&m_shown);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(0, 0, m_canvas);
    p.end();
    WindowUpdateAll();
}

void CDlgTeach::DrawSegment(QPointF from, QPointF to, QRgb color, qreal width) {
    const qreal margin = std::max<qreal>(width, 1.0) / 2 + 2;
    const QRect dirty = QRectF(from, to)
                            .normalized()
                            .adjusted(-margin, -margin, margin, margin)
                            .toAlignedRect()
                            .intersected(QRect(0, 0, m_nWidth, m_nHeight));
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
    EndStrokeLayer();
    const int h = 25 * m_pen.eraserSize;
    const int x = pt.x(), y = pt.y();
    const QRect square = ClampToOverlay(QRect(x - h, y - h, 2 * h, 2 * h), m_nWidth, m_nHeight);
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
    DrawMagnifier();
    m_bHavePrevious = 0;
}

void CDlgTeach::DrawMagnifier() {
    if (!m_bWindowClip)
        return;
    const MagnifierSettings& m = m_magnifier;
    const int scale = std::max(m.scale, 1);
    const int lw = m.type == 1 ? m_nWidth : m.width;
    const int lh = m.type == 1 ? m_nHeight : m.height;
    QRect dest(m_ptMagnifier, QSize(lw, lh));
    // The enlarged piece is centred on the lens's centre (for the full-screen
    // type, the point the lens follows), so the lens shows what it covers.
    const QPoint centre = m_ptMagnifier + QPoint(m.width / 2, m.height / 2);
    const QSize sourceSize(lw / scale, lh / scale);
    QRect source(centre - QPoint(sourceSize.width() / 2, sourceSize.height() / 2), sourceSize);
    if (m.type == 1)
        dest = ClampToOverlay(dest, m_nWidth, m_nHeight);
    source = ClampToOverlay(source, m_nWidth, m_nHeight);

    // Composed straight into what the window shows: it reaches the screen in
    // one repaint.
    QPainter p(&m_shown);
    // When the enlarged piece covers everything, neither picture nor veil shows.
    const bool covered = m.type == 1 && dest.contains(QRect(0, 0, m_nWidth, m_nHeight));
    if (!covered) {
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(0, 0, m_canvas);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        p.fillRect(0, 0, m_nWidth, m_nHeight, QColor(0, 0, 0, VeilAlpha(m.transparency)));
    }
    if (m.type == 1) {
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(QRectF(dest), m_canvas, ImagePixels(source));
    } else {
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        if (m.type == 3)
            shape.addEllipse(QRectF(dest));
        else
            shape.addRect(QRectF(dest));
        p.fillPath(shape, Qt::white);
        p.setClipPath(shape);
        p.drawImage(QRectF(dest), m_canvas, ImagePixels(source));
        // The clip leaves the inner half of the 40-pixel outline.
        p.setPen(QPen(kOutlineBlue, 40));
        p.setBrush(Qt::NoBrush);
        p.drawPath(shape);
    }
    p.end();
    WindowUpdateAll();
}

void CDlgTeach::SelectFocusLamp() {
    m_ptLastDown = QPoint(m_nWidth / 2, m_nHeight / 2);
    m_ptFocusLamp = m_ptLastDown - QPoint(m_focusLamp.width / 2, m_focusLamp.height / 2);
    m_nTool = TOOL_FOCUS_LAMP;
    DrawFocusLamp();
    m_bHavePrevious = 0;
}

void CDlgTeach::DrawFocusLamp() {
    if (!m_bWindowClip)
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

    QPainter p(&m_shown);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(overlay.subtracted(shape), Qt::black);
    p.setClipPath(shape);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(QRectF(source), m_canvas, ImagePixels(source));
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.setPen(QPen(kOutlineBlue, 40));
    p.setBrush(Qt::NoBrush);
    p.drawPath(outline);
    p.end();
    WindowUpdateAll();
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
    if (!m_bWindowClip)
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
    if (!m_bWindowClip)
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
