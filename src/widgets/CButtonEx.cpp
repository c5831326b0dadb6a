/*
 * Draws one widget in two shapes, a flat button or a titled frame, without calling the base
 * class's painting. The setters store a value and ask for a repaint, and paintEvent then picks the
 * shape from m_bGroupBox. Border, focus, pressed and disabled shades are blended from the two set
 * colours, so changing either one carries through to all of them.
 */
#include "widgets/CButtonEx.h"

#include <QPainter>

namespace pavix {

namespace {
// Moves from a (t = 0) to b (t = 1), channel by channel; t has to stay in that range. White to
// black at 0.15 gives 0.85 per channel, about 217 of 255. Alpha is not carried over: the result is
// opaque.
QColor Mix(const QColor& a, const QColor& b, qreal t) {
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t,
                            a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t);
}
} // namespace

CButtonEx::CButtonEx(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    // Enter is the owner's to handle (a skinned dialog swallows it), never a click.
    setAutoDefault(false);
    setDefault(false);
}

void CButtonEx::SetTextColour(const QColor& colour) {
    m_textColour = colour;
    update();
}

void CButtonEx::SetBackColour(const QColor& colour) {
    m_backColour = colour;
    update();
}

void CButtonEx::SetPointFont(int tenthsOfPoint, const QString& face) {
    // Starts from a fresh font, so bold or italic set earlier is lost. 90 gives 9 points; zero or
    // less keeps the default size.
    QFont font(face);
    if (tenthsOfPoint > 0)
        font.setPointSizeF(tenthsOfPoint / 10.0);
    setFont(font);
    update();
}

void CButtonEx::SetGroupBox(bool groupBox) {
    m_bGroupBox = groupBox;
    setAttribute(Qt::WA_TransparentForMouseEvents, groupBox);
    // Going back to a button sets StrongFocus, whatever policy was there before.
    setFocusPolicy(groupBox ? Qt::NoFocus : Qt::StrongFocus);
    update();
}

void CButtonEx::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (m_bGroupBox)
        PaintGroupBox(p);
    else
        PaintButton(p);
}

void CButtonEx::PaintButton(QPainter& p) {
    const QRect r = rect();
    const bool down = isDown() || isChecked();
    p.fillRect(r, down ? Mix(m_backColour, m_textColour, 0.15) : m_backColour);
    p.setPen(Mix(m_backColour, m_textColour, 0.6));
    // A one-pixel outline reaches one pixel past the rectangle's size, hence the -1. On a button
    // 80 wide the border runs from 0 to 79 and the focus line below from 3 to 76, three pixels
    // inside on both sides.
    p.drawRect(r.adjusted(0, 0, -1, -1));
    if (hasFocus()) {
        p.setPen(QPen(Mix(m_backColour, m_textColour, 0.4), 1, Qt::DotLine));
        p.drawRect(r.adjusted(3, 3, -4, -4));
    }
    p.setPen(isEnabled() ? m_textColour : Mix(m_backColour, m_textColour, 0.5));
    p.setFont(font());
    const QRect textRect = down ? r.translated(1, 1) : r;
    p.drawText(textRect, Qt::AlignCenter | Qt::TextShowMnemonic, text());
}

void CButtonEx::PaintGroupBox(QPainter& p) {
    // Only the frame and the title are drawn: the owner paints the inside.
    const QFontMetrics fm(font());
    // The top line runs through the middle of the title: with a font height of 16 it lies at 8.
    const int top = fm.height() / 2;
    p.setPen(Mix(m_backColour, m_textColour, 0.45));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRect(0, top, width() - 1, height() - top - 1));
    if (text().isEmpty())
        return;
    const int textWidth = fm.horizontalAdvance(text());
    // Three spare pixels on each side of the text, capped so that 8 pixels of frame remain at the
    // right. In a box 100 wide, a text of 40 gives 46, and one of 90 is cut to 84.
    const QRect title(8, 0, std::min(textWidth + 6, width() - 16), fm.height());
    // Has to follow the frame: this fill erases the line behind the title.
    p.fillRect(title, m_backColour);
    p.setPen(m_textColour);
    p.setFont(font());
    p.drawText(title, Qt::AlignCenter, text());
}

} // namespace pavix
