/*
 * Shows one message at a time in its own window, sized to the text and hidden again by a timer or
 * a click. Create sets the base size and must come before Show, which otherwise skips the layout.
 * Show picks a layout, Resize makes the background, mask and position for it, and Render draws the
 * text into a copy of that background at each paint. The lines in m_layout are used only while its
 * size matches the background's.
 */
#include "overlay/CWndMsg.h"

#include "overlay/OverlayDefs.h"
#include "platform/Screen.h"
#include "platform/StringTable.h"
#include "platform/TaskbarState.h"
#include "platform/WindowStacking.h"
#include "platform/WorkAreaFit.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace pavix::overlay {

namespace {

constexpr int kTopMargin = 16; // a note at the top keeps off the work area's edge

QFont PanelFont(int pixels) {
    QFont font(LoadString(IDS_FONT_FAMILY));
    font.setPixelSize(pixels);
    font.setBold(true);
    return font;
}

// The text's box: 10 pixels from the sides, 25 from the top and 25 above
// the footer's line (a 460 x 150 box in the 480 x 200 panel).
constexpr int kSideMargin = 10;
constexpr int kTextTop = 25;
constexpr int kBelowText = 25; // the footer's line
constexpr int kFooterInset = 10;
constexpr int kSmallestTextPixels = 16;

QRect TextBox(QSize panel) {
    return QRect(kSideMargin, kTextTop, panel.width() - 2 * kSideMargin,
                 panel.height() - kTextTop - kBelowText);
}

// Wrapped lines of text at width; none empty unless the text is.
QStringList WrapText(const QString& text, const QFont& font, int width) {
    QTextLayout layout(text, font);
    QTextOption option;
    // A word too long for a line is broken inside it, so wrapping alone loses no text at the right
    // edge.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

} // namespace

CWndMsg::CWndMsg(QWidget* owner) : QWidget(owner, FloatingWindowFlags()) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    // The timer repeats, so OnTimer has to stop it.
    m_timer.setSingleShot(false);
    connect(&m_timer, &QTimer::timeout, this, &CWndMsg::OnTimer);
}

void CWndMsg::Create(int x, int y, int width, int height) {
    setWindowTitle(QString());
    setGeometry(x, y, width, height);
    m_base = QSize(width, height);
    m_layout = {m_base, kTextPixels, {}};
    Resize(m_base);
}

void CWndMsg::Resize(QSize size) {
    // The images and the mask are rebuilt only for a new size, but the position is worked out on
    // every call, since the place asked for can change while the size does not.
    if (m_background.size() != size) {
        resize(size);
        m_background = QImage(size, QImage::Format_ARGB32_Premultiplied);
        m_background.fill(QColor(208, 240, 255));
        m_second = QImage(size, QImage::Format_ARGB32_Premultiplied);
        setMask(ShapeRegion(size.width(), size.height()));
    }
    // The owner is hidden, so centre on the screen, inside its work area.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect g = frameGeometry();
        g.moveCenter(screen->geometry().center());
        if (m_where == Where::Top)
            g.moveTop(screen->availableGeometry().top() + kTopMargin);
        move(KeepInside(g, screen->availableGeometry()).topLeft());
    }
}

// The first fit wins, going from large to small text and, at each text size, from narrow to wide.
// For a 480 x 200 base and a 1920 x 1040 work area the panel may reach 1440 x 693; the text widths
// tried are 460, 690, 920, 1150, 1380 and 1420, at 40 pixels, then 36, down to 16.
CWndMsg::Layout CWndMsg::LayOut(const QString& text, QSize base, QSize room) {
    // A message grows into part of the work area only: on a small screen a
    // panel as large as the screen would hide the tool bar and what is
    // being told about.
    room =
        room.isEmpty() ? base : QSize(room.width() * 3 / 4, room.height() * 2 / 3).expandedTo(base);
    const QSize textRoom = TextBox(room).size();
    const QSize baseBox = TextBox(base).size();
    for (int pixels = kTextPixels; pixels >= kSmallestTextPixels; pixels -= 4) {
        const QFont font = PanelFont(pixels);
        const qreal lineHeight = QFontMetricsF(font).height();
        // Taller first, then wider in steps, while the lines need more room.
        for (int width = baseBox.width(); width <= textRoom.width();
             width = std::min(textRoom.width(), width + baseBox.width() / 2)) {
            const QStringList lines = WrapText(text, font, width);
            const int height = int(std::ceil(lines.size() * lineHeight));
            if (height <= textRoom.height()) {
                const QSize box(width, std::max(baseBox.height(), height));
                return {box + (base - baseBox), pixels, lines};
            }
            // std::min holds the width at the limit, so without this break the loop would not end.
            if (width == textRoom.width())
                break;
        }
    }
    // Not even the work area holds it: the smallest text, cut at the end.
    const QFont font = PanelFont(kSmallestTextPixels);
    return {room, kSmallestTextPixels, FitText(text, font, textRoom)};
}

// The height has no upper limit here: three lines of 26.4 pixels come to 79.2, rounded up to 80,
// and the panel is 130 high with its margins.
CWndMsg::Layout CWndMsg::LayOutNote(const QString& text, QSize base) {
    const QFont font = PanelFont(kNoteTextPixels);
    const QStringList lines = WrapText(text, font, TextBox(base).width());
    const int height = int(std::ceil(lines.size() * QFontMetricsF(font).height()));
    return {QSize(base.width(), kTextTop + height + kBelowText), kNoteTextPixels, lines};
}

// Takes 3 pixels from a corner's outermost row, 2 from the next and 1 from the third, mirrored to
// all four corners.
QRegion CWndMsg::ShapeRegion(int w, int h) {
    QRegion region(0, 0, w, h);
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

void CWndMsg::Show(const QString& title, const QString& text, const QString& footer, int timeoutMs,
                   Where where) {
    m_where = where;
    m_strTitle = title;
    m_strText = text;
    m_strFooter = footer;
    m_nTimeout = timeoutMs;
    if (!m_base.isEmpty()) {
        m_layout = where == Where::Top ? LayOutNote(text, m_base)
                                       : LayOut(text, m_base, WorkArea().size());
        Resize(m_layout.size);
    }
    // Calling show() on a visible window does nothing; hiding it first makes each message a fresh
    // show, and showEvent runs again.
    hide();
    show();
    m_bVisible = 1;
    // Starting a running timer begins its time anew. Zero means no time-out, and stopping then
    // drops the one left from an earlier message.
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

// The whole text is wrapped first, to learn whether lines are left over. With room for 3 lines out
// of 5, the third takes all the text from its start onwards and is elided. A box lower than one
// line gives an empty list.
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
        line.setLineWidth(box.width());
        spans.append({line.textStart(), line.textLength()});
    }
    layout.endLayout();

    QStringList lines;
    for (int i = 0; i < spans.size() && i < maxLines; ++i) {
        const bool lastRoom = i == maxLines - 1 && spans.size() > maxLines;
        // The last line that fits takes the rest of the text, cut with an ellipsis.
        QString line = lastRoom ? text.mid(spans[i].first)
                                : text.mid(spans[i].first, spans[i].second).trimmed();
        // WordWrap keeps words whole, so a single long word can be wider than the box and is cut
        // here too.
        if (lastRoom || fm.horizontalAdvance(line) > box.width())
            line = fm.elidedText(line.simplified(), Qt::ElideRight, box.width());
        lines << line;
    }
    return lines;
}

QImage CWndMsg::Render() const {
    // The copy keeps m_background free of text for the next paint; before Create it is null, and
    // so is the result.
    QImage image = m_background.copy();
    if (image.isNull())
        return image;
    QPainter p(&image);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QFont titleFont = PanelFont(20), footerFont = PanelFont(20);
    const QFont textFont = PanelFont(m_layout.textPixels);
    p.setPen(QColor(0, 0, 0, 128));
    p.setFont(titleFont);
    p.drawText(QPointF(10, 5 + QFontMetricsF(titleFont).ascent()), m_strTitle);

    p.setPen(QColor(0, 0, 255));
    p.setFont(textFont);
    const QRect box = TextBox(image.size());
    // Laid out for this text when it was shown; a text set otherwise is fitted here.
    const QStringList lines = m_layout.size == image.size() && !m_layout.lines.isEmpty()
                                  ? m_layout.lines
                                  : FitText(m_strText, textFont, box.size());
    const qreal lineHeight = QFontMetricsF(textFont).height();
    // Centres the block of lines: three lines of 40 pixels in a box 150 high start at 25 + (150 -
    // 120) / 2 = 40.
    qreal y = box.y() + (box.height() - lineHeight * lines.size()) / 2;
    for (const QString& line : lines) {
        p.drawText(QRectF(box.x(), y, box.width(), lineHeight), Qt::AlignHCenter, line);
        y += lineHeight;
    }

    p.setPen(QColor(0, 0, 0, 128));
    p.setFont(footerFont);
    const qreal footerWidth = QFontMetricsF(footerFont).horizontalAdvance(m_strFooter);
    // In a 480 x 200 panel a footer 100 pixels wide starts at x 370, and its line begins at y 175;
    // adding the ascent gives the baseline that drawText expects.
    p.drawText(QPointF(image.width() - kFooterInset - footerWidth,
                       image.height() - kBelowText + QFontMetricsF(footerFont).ascent()),
               m_strFooter);
    return image;
}

void CWndMsg::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    SetSkipTaskbar(this);
}

void CWndMsg::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawImage(0, 0, Render());
}

void CWndMsg::mousePressEvent(QMouseEvent* event) {
    // A message without a time-out ignores clicks and stays until something else hides it.
    if (event->button() == Qt::LeftButton && m_nTimeout != 0) {
        m_timer.stop();
        hide();
        m_bVisible = 0;
    }
}

} // namespace pavix::overlay
