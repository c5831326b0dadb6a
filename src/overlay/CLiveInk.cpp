/*
 * Keeps the overlay's ink showing over the live desktop and steers the pointer input to fit. Start
 * picks a translucent or a shaped window, BeforeShow and ApplyInput bring the window into line,
 * and CompositorChanged switches between the two. For a shaped window PaintShaped splits the
 * repainted tiles into ink rectangles and sends only the difference from m_shape, so m_shape has
 * to match the window's real shape while it is shaped.
 */
#include "overlay/CLiveInk.h"

#include "platform/WindowShape.h"

#include <QPainter>
#include <QWidget>
#include <QtMath>

#include <X11/keysym.h>

namespace pavix::overlay {

namespace {

using Runs = std::vector<std::pair<int, int>>; // [from, to) per row

// Finds the stretches of a row with an alpha of at least minAlpha. Alphas 0, 50, 60, 10, 80 with a
// minimum of 40 give [1, 3) and [4, 5); the last one meets the right edge and is closed after the
// loop.
Runs InkRuns(const QImage& tile, int y, int minAlpha) {
    Runs runs;
    const auto* line = reinterpret_cast<const QRgb*>(tile.constScanLine(y));
    int start = -1;
    for (int x = 0; x < tile.width(); ++x) {
        const bool ink = qAlpha(line[x]) >= minAlpha;
        if (ink && start < 0)
            start = x;
        else if (!ink && start >= 0) {
            runs.emplace_back(start, x);
            start = -1;
        }
    }
    if (start >= 0)
        runs.emplace_back(start, tile.width());
    return runs;
}

// The complement of InkRuns, relying on runs that are sorted and apart: [1, 3) and [4, 5) in a
// width of 5 leave [0, 1) and [3, 4). A row without ink is one gap.
Runs GapRuns(const Runs& ink, int width) {
    Runs gaps;
    int x = 0;
    for (const auto& [from, to] : ink) {
        if (from > x)
            gaps.emplace_back(x, from);
        x = to;
    }
    if (x < width)
        gaps.emplace_back(x, width);
    return gaps;
}

// Rows [top, y) had these runs: their rectangles.
void Emit(const Runs& runs, int top, int y, QPoint origin, std::vector<QRect>& out) {
    for (const auto& [from, to] : runs)
        out.emplace_back(origin.x() + from, origin.y() + top, to - from, y - top);
}

} // namespace

CLiveInk::ShapeRuns CLiveInk::SplitRows(const QImage& tile, QPoint origin, int minAlpha) {
    ShapeRuns out;
    const QImage image = tile.format() == QImage::Format_ARGB32_Premultiplied ||
                                 tile.format() == QImage::Format_ARGB32
                             ? tile
                             : tile.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    Runs previous;
    int top = 0;
    for (int y = 0; y < image.height(); ++y) {
        Runs runs = InkRuns(image, y, minAlpha);
        // A band ends where the runs change. If rows 0 and 1 are alike and row 2 differs, the band
        // goes out at y = 2 with top 0 and height 2; the last band is emitted after the loop.
        if (y > 0 && runs != previous) {
            Emit(previous, top, y, origin, out.ink);
            Emit(GapRuns(previous, image.width()), top, y, origin, out.gaps);
            top = y;
        }
        previous = std::move(runs);
    }
    if (image.height() > 0) {
        Emit(previous, top, image.height(), origin, out.ink);
        Emit(GapRuns(previous, image.width()), top, image.height(), origin, out.gaps);
    }
    return out;
}

void CLiveInk::MakeOpaque(QImage& tile, int minAlpha) {
    if (tile.format() != QImage::Format_ARGB32_Premultiplied)
        tile = tile.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < tile.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(tile.scanLine(y));
        for (int x = 0; x < tile.width(); ++x) {
            // Premultiplied colours are darkened by their alpha, so they are scaled back first:
            // half-transparent red, stored as (128, 0, 0) with alpha 128, becomes (255, 0, 0) with
            // alpha 255.
            if (qAlpha(line[x]) >= minAlpha)
                line[x] = qUnpremultiply(line[x]) | 0xFF000000u;
        }
    }
}

CLiveInk::CLiveInk(QWidget& window,
                   std::function<void(const CaughtPointer&, QPoint client)> pointer,
                   std::function<void()> toggle)
    : m_window(window),
      m_catcher([this, pointer = std::move(pointer)](const CaughtPointer& caught) {
          // The caught position is in device pixels, while Qt's global one is not: at a ratio of
          // 2, (200, 100) becomes (100, 50).
          const qreal dpr = m_window.devicePixelRatioF();
          const QPoint global = (QPointF(caught.rootPosition) / dpr).toPoint();
          pointer(caught, m_window.mapFromGlobal(global));
      }),
      m_hotKey(XK_F9, std::move(toggle)) {}

void CLiveInk::Start() {
    m_bOn = true;
    m_bDrawing = true;
    m_bShaped = !CompositorRunning();
    m_hotKey.Arm();
}

void CLiveInk::Stop() {
    m_hotKey.Disarm();
    m_catcher.Uncover();
    // A native window that outlives live ink (a dialog of ours keeps it)
    // takes input and shows all of itself again.
    if (m_bOn && m_window.testAttribute(Qt::WA_WState_Created)) {
        if (m_bShaped)
            ShapeToWhole(&m_window);
        LetInputThrough(&m_window, false);
    }
    // The flags are cleared last, since restoring the window above depends on them.
    m_bOn = false;
    m_bDrawing = true;
    m_bShaped = false;
    m_shape = QRegion();
}

void CLiveInk::CompositorChanged(bool running) {
    if (!m_bOn || m_bShaped == !running)
        return;
    m_bShaped = !running;
    // Without a native window the flag is enough; BeforeShow shapes the window once it is about to
    // be shown.
    if (!m_window.testAttribute(Qt::WA_WState_Created))
        return;
    // The window keeps its alpha channel either way; only its shape and who
    // takes the input between the strokes change.
    m_shape = QRegion();
    if (m_bShaped)
        ShapeToNothing(&m_window);
    else
        ShapeToWhole(&m_window);
    if (m_window.isVisible()) {
        ApplyInput();
        m_window.update(); // a whole repaint, which shapes a shaped window to its ink
    }
}

void CLiveInk::SetDrawing(bool drawing) {
    if (!m_bOn || drawing == m_bDrawing)
        return;
    m_bDrawing = drawing;
    if (m_window.isVisible())
        ApplyInput();
}

void CLiveInk::BeforeShow() {
    if (Shaped()) {
        m_shape = QRegion();
        ShapeToNothing(&m_window);
    }
}

void CLiveInk::ApplyInput() {
    if (!m_bOn)
        return;
    LetInputThrough(&m_window, !m_bDrawing);
    if (m_bShaped && m_bDrawing) {
        const qreal dpr = m_window.devicePixelRatioF();
        const QRect g = m_window.geometry();
        m_catcher.Cover(
            QRectF(g.x() * dpr, g.y() * dpr, g.width() * dpr, g.height() * dpr).toAlignedRect(),
            &m_window);
    } else {
        m_catcher.Uncover();
    }
}

void CLiveInk::Hidden() {
    m_catcher.Uncover();
}

void CLiveInk::PaintShaped(QPainter& painter, const QRegion& region, const QImage& shown, qreal dpr,
                           const std::function<void(QPainter&)>& paintOver) {
    QRegion ink, repainted;
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    for (const QRect& r : region) {
        // Rounded outwards to whole device pixels: at a ratio of 1.5 a column from 1 to 2 becomes
        // 1.5 to 3 and takes pixels 1 and 2.
        const QRect pixels =
            QRectF(r.x() * dpr, r.y() * dpr, r.width() * dpr, r.height() * dpr).toAlignedRect();
        QImage tile = shown.copy(pixels);
        tile.setDevicePixelRatio(dpr);
        if (paintOver) {
            QPainter over(&tile);
            over.translate(-QPointF(pixels.topLeft()) / dpr);
            paintOver(over);
        }
        ShapeRuns runs = SplitRows(tile, pixels.topLeft());
        MakeOpaque(tile);
        painter.drawImage(QRectF(QPointF(pixels.topLeft()) / dpr, QSizeF(tile.size()) / dpr), tile);
        QRegion tileInk;
        // setRects wants rectangles sorted by row and then column, without overlaps, which is how
        // SplitRows emits them.
        tileInk.setRects(runs.ink.data(), int(runs.ink.size()));
        ink += tileInk;
        repainted += pixels;
    }
    // Only what changed goes to the X server: a pen segment adds ink and
    // takes none away, which is one small request instead of two.
    const QRegion before = m_shape & repainted;
    // If a row had ink in [0, 10) and now has it in [0, 12), added is [10, 12) and removed is
    // empty. Ink outside the repainted tiles stays in m_shape as it was.
    const QRegion added = ink - before, removed = before - ink;
    m_shape = (m_shape - repainted) + ink;
    const std::vector<QRect> add(added.begin(), added.end()), cut(removed.begin(), removed.end());
    ReshapeArea(&m_window, add, cut);
}

} // namespace pavix::overlay
