/*
 * Shows a message panel that closes by its timer or a left click. Create comes first, because it
 * makes the background image that Render copies and the mask that shapes the window. Show then
 * stores the texts and the time-out, which later decides whether a click may close the panel. Each
 * paint draws the whole picture anew through Render, which has FitText break the centre text into
 * lines.
 */
#include "overlay/CWndMsg.h"

#include "overlay/OverlayDefs.h"
#include "platform/SessionKind.h"
#include "platform/StringTable.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTextLayout>

namespace pavix::overlay {

namespace {

QFont PanelFont(int pixels) {
    QFont font(LoadString(IDS_FONT_FAMILY));
    font.setPixelSize(pixels);
    font.setBold(true);
    return font;
}

// Room for the message text: x 10 to 470, y 25 to 175. Render places the footer by the same right
// and bottom edges.
const QRect kTextBox(10, 25, 460, 150);

} // namespace

CWndMsg::CWndMsg(QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                         AboveAllWindowFlags()) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    // The timer repeats, which is why OnTimer has to stop it.
    m_timer.setSingleShot(false);
    connect(&m_timer, &QTimer::timeout, this, &CWndMsg::OnTimer);
}

void CWndMsg::Create(int x, int y, int width, int height) {
    setWindowTitle(QString());
    setGeometry(x, y, width, height);
    m_background = QImage(width, height, QImage::Format_ARGB32_Premultiplied);
    m_background.fill(QColor(208, 240, 255));
    m_second = QImage(width, height, QImage::Format_ARGB32_Premultiplied);
    setMask(ShapeRegion(width, height));
    // The owner is hidden, so centre on the screen.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        // Overrides the x and y passed in, which count only when there is no primary screen.
        QRect g = frameGeometry();
        g.moveCenter(screen->geometry().center());
        move(g.topLeft());
    }
}

QRegion CWndMsg::ShapeRegion(int w, int h) {
    QRegion region(0, 0, w, h);
    // Takes 3, 2 and 1 pixels from the three outer rows, 6 at each corner.
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; i + j < 3; ++j) {
            region -= QRect(i, j, 1, 1);
            region -= QRect(i, h - 1 - j, 1, 1);
            region -= QRect(w - 1 - i, j, 1, 1);
            region -= QRect(w - 1 - i, h - 1 - j, 1, 1);
        }
    }
    return region;
}

void CWndMsg::Show(const QString& title, const QString& text, const QString& footer,
                   int timeoutMs) {
    m_strTitle = title;
    m_strText = text;
    m_strFooter = footer;
    m_nTimeout = timeoutMs;
    hide();
    show();
    m_bVisible = 1;
    // Zero means no time-out: a timer still running from an earlier message is stopped so that it
    // cannot hide this one.
    if (timeoutMs != 0)
        m_timer.start(timeoutMs);
    else
        m_timer.stop();
}

void CWndMsg::OnTimer() {
    m_timer.stop();
    hide();
    m_bVisible = 0;
}

QStringList CWndMsg::FitText(const QString& text, const QFont& font, const QSize& box) {
    const QFontMetricsF fm(font);
    const int maxLines = static_cast<int>(box.height() / fm.height());
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    QList<QPair<int, int>> spans;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width has to be set before start and length are read, as this lays out the line.
        line.setLineWidth(box.width());
        spans.append({line.textStart(), line.textLength()});
    }
    layout.endLayout();

    QStringList lines;
    for (int i = 0; i < spans.size() && i < maxLines; ++i) {
        // With room for 3 lines and 5 spans, line index 2 runs from its own start to the end of
        // the text.
        const bool lastRoom = i == maxLines - 1 && spans.size() > maxLines;
        // The last line that fits takes the rest of the text, cut with an ellipsis.
        QString line = lastRoom ? text.mid(spans[i].first)
                                : text.mid(spans[i].first, spans[i].second).trimmed();
        // Word wrap does not split a long word, so such a line can still be too wide and is
        // shortened as well.
        if (lastRoom || fm.horizontalAdvance(line) > box.width())
            line = fm.elidedText(line.simplified(), Qt::ElideRight, box.width());
        lines << line;
    }
    return lines;
}

QImage CWndMsg::Render() const {
    QImage image = m_background.copy();
    if (image.isNull())
        return image;
    QPainter p(&image);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QFont titleFont = PanelFont(20), textFont = PanelFont(40), footerFont = PanelFont(20);
    p.setPen(QColor(0, 0, 0, 128));
    p.setFont(titleFont);
    // This drawText takes the baseline, so adding the ascent puts the top of the text at 5.
    p.drawText(QPointF(10, 5 + QFontMetricsF(titleFont).ascent()), m_strTitle);

    p.setPen(QColor(0, 0, 255));
    p.setFont(textFont);
    const QStringList lines = FitText(m_strText, textFont, kTextBox.size());
    const qreal lineHeight = QFontMetricsF(textFont).height();
    // Centres the block vertically: with a line height of 50, two lines start at 25 + (150 - 100)
    // / 2 = 50.
    qreal y = kTextBox.y() + (kTextBox.height() - lineHeight * lines.size()) / 2;
    for (const QString& line : lines) {
        p.drawText(QRectF(kTextBox.x(), y, kTextBox.width(), lineHeight), Qt::AlignHCenter, line);
        y += lineHeight;
    }

    p.setPen(QColor(0, 0, 0, 128));
    p.setFont(footerFont);
    const qreal footerWidth = QFontMetricsF(footerFont).horizontalAdvance(m_strFooter);
    p.drawText(QPointF(470 - footerWidth, 175 + QFontMetricsF(footerFont).ascent()), m_strFooter);
    return image;
}

void CWndMsg::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawImage(0, 0, Render());
}

void CWndMsg::mousePressEvent(QMouseEvent* event) {
    // A message shown without a time-out ignores the click.
    if (event->button() == Qt::LeftButton && m_nTimeout != 0) {
        m_timer.stop();
        hide();
        m_bVisible = 0;
    }
}

} // namespace pavix::overlay
