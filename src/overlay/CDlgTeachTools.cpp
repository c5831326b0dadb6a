// Drawing of the overlay's tools into the canvas and onto the window.
#include "overlay/CDlgTeach.h"

#include "overlay/OverlayCursors.h"
#include "platform/InputInjector.h"

#include <QPainter>

namespace pavix::overlay {

namespace {
// A 1-pixel outline covering x .. x + w and y .. y + h, corners included.
void DrawOutline(QImage& image, const QRect& r) {
    QPainter p(&image);
    // Each side reaches one pixel past the width and height so that the far corners close: a
    // rectangle at 10, 20 of 48 by 48 fills columns 10 and 58 and rows 20 and 68.
    p.fillRect(QRect(r.x(), r.y(), r.width() + 1, 1), kOutlineBlue);
    p.fillRect(QRect(r.x(), r.y() + r.height(), r.width() + 1, 1), kOutlineBlue);
    p.fillRect(QRect(r.x(), r.y(), 1, r.height() + 1), kOutlineBlue);
    p.fillRect(QRect(r.x() + r.width(), r.y(), 1, r.height() + 1), kOutlineBlue);
}
} // namespace

void CDlgTeach::DrawCanvasToWindow() {
    if (!m_bWindowClip || !HasImages())
        return;
    m_stretched.reset(); // all of it is drawn again
    QPainter p(&m_shown);
    // Source mode replaces pixels instead of blending, so an outline or a lens left in m_shown is
    // gone afterwards.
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
    // The pens show the canvas: the window gets the piece just drawn.
    ShowCanvasRect(dirty);
}

// The base and the layer live on between calls, so one stroke gathers in the layer until its
// colour changes or the stroke layer is ended.
void CDlgTeach::DrawTranslucentSegment(QPointF from, QPointF to, QRgb color, qreal width,
                                       const QRect& dirty) {
    // Overlapping round caps would blend twice; the stroke is drawn opaque into
    // its own layer and the layer laid once over the picture from before it.
    if (!m_bStrokeLayer || m_strokeLayerColor != color) {
        m_strokeBase = m_canvas.copy();
        if (m_strokeLayer.size() != m_canvas.size())
            m_strokeLayer = QImage(m_canvas.size(), QImage::Format_ARGB32_Premultiplied);
        m_strokeLayer.setDevicePixelRatio(m_canvas.devicePixelRatio());
        // The layer image is reused while the size stays the same, so the previous stroke must be
        // cleared out.
        m_strokeLayer.fill(Qt::transparent);
        m_strokeLayerColor = color;
        m_bStrokeLayer = true;
    }
    {
        QPainter p(&m_strokeLayer);
        p.setRenderHint(QPainter::Antialiasing);
        // Alpha is forced to 255 here and applied once when the layer is laid down: 0x80FF0000 is
        // drawn as 0xFFFF0000.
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
    // Putting the base back first keeps earlier segments under this rectangle from being blended
    // again. At alpha 128 an overlap stays at about 0.50 instead of rising to 0.75.
    p.drawImage(target, m_strokeBase, source);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.setOpacity(qAlpha(color) / 255.0);
    p.drawImage(target, m_strokeLayer, source);
}

// ---- eraser ---------------------------------------------------------------

void CDlgTeach::SelectEraser() {
    DrawCanvasToWindow();
    m_ptLastDown = QPoint(m_nWidth / 2, m_nHeight / 2);
    m_rcEraserOutline = QRect();
    const int x = m_ptLastDown.x(), y = m_ptLastDown.y();
    if (m_bWindowClip && x > 0 && x < m_nWidth && y > 0 && y < m_nHeight) {
        ComposeStretched();
        DrawEraserOutline(m_ptLastDown);
    }
    m_nTool = TOOL_ERASER;
    m_bHavePrevious = 0;
}

void CDlgTeach::DrawEraserOutline(QPoint centre) {
    const int h = 25 * m_pen.eraserSize;
    const QRect r(centre.x() - h + 1, centre.y() - h + 1, 2 * h - 2, 2 * h - 2);
    DrawOutline(m_shown, r);
    // The pixels the outline covers, its far edges included.
    m_rcEraserOutline = QRect(r.topLeft(), r.size() + QSize(1, 1));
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
    if (!m_bWindowClip)
        return;
    const bool inside = x > 0 && x < m_nWidth && y > 0 && y < m_nHeight;
    if (m_stretched) {
        // A magnified view is still up: the window gets the canvas again.
        DrawCanvasToWindow();
        if (inside)
            DrawEraserOutline(pt);
        return;
    }
    // Only the erased square and the old outline change on the window: a
    // whole-window copy per move would cost more than a core at 4K.
    const QRect changed =
        (square | m_rcEraserOutline).intersected(QRect(0, 0, m_nWidth, m_nHeight));
    m_rcEraserOutline = QRect();
    if (!changed.isEmpty()) {
        QPainter p(&m_shown);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(QRectF(changed), m_canvas, ImagePixels(changed));
    }
    if (inside)
        DrawEraserOutline(pt);
    WindowUpdate(changed | m_rcEraserOutline);
}

// ---- magnifier, focus lamp, blank screen and curtain -----------------------

void CDlgTeach::SelectMagnifier() {
    m_ptLastDown = QPoint(m_nWidth / 2, m_nHeight / 2);
    m_nTool = TOOL_MAGNIFIER;
    // A full repaint, because the window still shows the previous tool's picture outside the lens.
    m_magnifier.CentreOn(m_ptLastDown, LensRepaint::Full);
    m_bHavePrevious = 0;
}

void CDlgTeach::SelectFocusLamp() {
    m_ptLastDown = QPoint(m_nWidth / 2, m_nHeight / 2);
    m_nTool = TOOL_FOCUS_LAMP;
    m_focusLamp.CentreOn(m_ptLastDown, LensRepaint::Full);
    m_bHavePrevious = 0;
}

// Any tool other than the focus lamp yields the magnifier, so the result alone does not tell that
// a lens is active.
CLensTool& CDlgTeach::Lens() {
    if (m_nTool == TOOL_FOCUS_LAMP)
        return m_focusLamp;
    return m_magnifier;
}

// Only the window's image turns black. The canvas keeps the drawing, and the next
// DrawCanvasToWindow brings it back.
void CDlgTeach::SelectBlankScreen() {
    m_nTool = TOOL_BLANK_SCREEN;
    if (!m_bWindowClip || !HasImages())
        return;
    m_stretched.reset();
    m_shown.fill(Qt::black);
    WindowUpdateAll();
}

void CDlgTeach::SelectCurtain() {
    m_nTool = TOOL_CURTAIN;
    m_curtain.Select();
    MoveCursorTo(QPoint(m_nWidth / 2, 80));
}

} // namespace pavix::overlay
