/*
 * Paints a QLabel by hand: the setters store a colour or font and ask for a repaint, and
 * paintEvent fills the whole widget before it draws the text.
 */
#include "widgets/CStaticEx.h"

#include <QPainter>

namespace pavix {

CStaticEx::CStaticEx(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

void CStaticEx::SetTextColour(const QColor& colour) {
    m_textColour = colour;
    update();
}

void CStaticEx::SetBackColour(const QColor& colour) {
    m_backColour = colour;
    update();
}

void CStaticEx::SetPointFont(int tenthsOfPoint, const QString& face) {
    QFont font(face);
    // QFont wants a size above zero, so 0 or less keeps the default size; 105 gives 10.5 points.
    if (tenthsOfPoint > 0)
        font.setPointSizeF(tenthsOfPoint / 10.0);
    setFont(font);
    update();
}

void CStaticEx::paintEvent(QPaintEvent*) {
    // Our own colours, whatever the style's palette says.
    QPainter p(this);
    p.fillRect(rect(), m_backColour);
    p.setPen(m_textColour);
    p.setFont(font());
    p.drawText(contentsRect(), int(alignment()) | (wordWrap() ? Qt::TextWordWrap : 0), text());
}

} // namespace pavix
