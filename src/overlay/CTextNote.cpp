/*
 * Holds one line of typed text and draws it so that it can be taken back. KeepBase must run before
 * the first PaintText, and RestoreBase before each repaint, or the new text lands on top of the
 * old. The caret is painted separately and is not part of the text drawing.
 */
#include "overlay/CTextNote.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cstring>

namespace pavix::overlay {

void CTextNote::Place(QPoint topLeft, QRgb color, int penWidth, QSize client) {
    Close();
    m_bPlaced = true;
    m_topLeft = topLeft;
    m_color = color;
    m_font = QFont();
    m_font.setPixelSize(PixelSize(penWidth));
    // With the pen at x = 100 in a client 800 wide, the band runs from 99 up to the right edge,
    // 701 wide.
    const QFontMetrics metrics(m_font);
    // The line from the pen to the right edge, and room for the caret at its left.
    m_band =
        QRect(topLeft.x() - 1, topLeft.y(), client.width() - topLeft.x() + 1, metrics.height() + 1)
            .intersected(QRect(QPoint(0, 0), client));
}

void CTextNote::Close() {
    m_bPlaced = false;
    m_text.clear();
    m_base = QImage();
    m_basePixels = QRect();
}

bool CTextNote::Insert(const QString& text) {
    if (!m_bPlaced || text.isEmpty())
        return false;
    // Every character is checked before anything is appended, so rejected text leaves the note
    // unchanged.
    for (const QChar c : text) {
        if (!c.isPrint())
            return false;
    }
    m_text += text;
    return true;
}

bool CTextNote::Backspace() {
    if (!m_bPlaced || m_text.isEmpty())
        return false;
    // A pair of surrogates is one letter.
    m_text.chop(m_text.size() >= 2 && m_text.back().isLowSurrogate() ? 2 : 1);
    return true;
}

QRect CTextNote::Caret() const {
    const QFontMetrics metrics(m_font);
    const int x = m_topLeft.x() + metrics.horizontalAdvance(m_text);
    return QRect(x, m_topLeft.y(), std::max(2, m_font.pixelSize() / 12), metrics.height());
}

void CTextNote::KeepBase(const QImage& canvas, const QRect& bandPixels) {
    // Only the first call captures; a later one would store the note's own text as background.
    if (Drawn())
        return;
    m_basePixels = bandPixels.intersected(canvas.rect());
    m_base = canvas.copy(m_basePixels);
}

void CTextNote::RestoreBase(QImage& canvas) const {
    // The rows are copied as raw bytes, 4 per pixel, so both images must share one format.
    if (!Drawn() || canvas.depth() != 32 || m_base.format() != canvas.format())
        return;
    const int bytes = m_basePixels.width() * 4;
    for (int y = 0; y < m_basePixels.height(); ++y)
        std::memcpy(canvas.scanLine(m_basePixels.top() + y) + m_basePixels.left() * 4,
                    m_base.constScanLine(y), std::size_t(bytes));
}

void CTextNote::PaintText(QPainter& canvas) const {
    if (m_text.isEmpty())
        return;
    canvas.save();
    // Only pixels under the band are kept, so text drawn beyond it could not be restored.
    canvas.setClipRect(m_band);
    canvas.setRenderHint(QPainter::TextAntialiasing);
    canvas.setFont(m_font);
    canvas.setPen(QColor::fromRgba(m_color));
    // drawText takes the baseline, so the ascent is added to put the text's top at the note's top
    // left.
    canvas.drawText(m_topLeft + QPoint(0, QFontMetrics(m_font).ascent()), m_text);
    canvas.restore();
}

void CTextNote::PaintCaret(QPainter& window) const {
    // Alpha is forced to full, so a translucent note still has a solid caret.
    window.fillRect(Caret().intersected(m_band), QColor::fromRgb(m_color | 0xFF000000u));
}

} // namespace pavix::overlay
