/*
 * Shows messages on a small note in the bottom right corner of the work area, the newest first.
 * Push stacks a message and shows the window; a left click takes the newest off, which brings back
 * the one before it or hides the window when none is left. Create has to run first, since the
 * drawing and the window's shape both come from m_bitmap.
 */
#include "overlay/CMsgWnd.h"

#include "overlay/OverlayCursors.h"
#include "overlay/OverlayDefs.h"
#include "platform/Screen.h"
#include "platform/TaskbarState.h"
#include "platform/WindowStacking.h"

#include <QBitmap>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace pavix::overlay {

CMsgWnd::CMsgWnd(QWidget* owner) : QWidget(owner, FloatingWindowFlags()) {}

QImage CMsgWnd::Bitmap() {
    QImage image(120, 120, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter p(&image);
    // ShapeRegion cuts away pure black only, so smoothed edges would leave dark pixels around the
    // note.
    p.setRenderHint(QPainter::Antialiasing, false);
    QPainterPath note;
    note.addRoundedRect(QRectF(2, 2, 112, 104), 12, 12);
    QPolygonF tail({{84, 100}, {110, 118}, {98, 100}});
    note.addPolygon(tail);
    note.setFillRule(Qt::WindingFill);
    p.setPen(QPen(QColor(0, 0, 160), 2));
    p.setBrush(QColor(255, 250, 205));
    p.drawPath(note.simplified());
    return image;
}

QRegion CMsgWnd::ShapeRegion(const QImage& bitmap) {
    const QImage rgb = bitmap.convertToFormat(QImage::Format_RGB32);
    return QRegion(QBitmap::fromImage(rgb.createMaskFromColor(qRgb(0, 0, 0), Qt::MaskInColor)));
}

void CMsgWnd::Create() {
    m_bitmap = Bitmap();
    const QRect area = WorkArea();
    // The bitmap is 120 by 120, so the window ends at the work area's corner: in an area of 1920
    // by 1040 at the origin it sits at (1800, 920).
    setGeometry(area.x() + area.width() - 120, area.y() + area.height() - 120, m_bitmap.width(),
                m_bitmap.height());
    setCursor(OverlayCursor(IDC_CURTAIN_ARROW));
    setWindowTitle(QString());
    hide();
}

void CMsgWnd::Push(const QString& text) {
    m_messages.append(text);
    if (isHidden())
        show();
    // Paints at once instead of waiting for the event loop.
    repaint();
}

QImage CMsgWnd::Render() const {
    QImage image = m_bitmap.scaled(width(), height());
    QPainter p(&image);
    if (!m_messages.isEmpty()) {
        QFont font(QStringLiteral("Times New Roman"));
        font.setPointSizeF(10.4);
        p.setFont(font);
        p.setPen(QColor(0, 0, 255));
        // Text that does not fit the rectangle after wrapping is clipped.
        p.drawText(QRect(10, 5, 78, 98), Qt::TextWordWrap, m_messages.back());
    }
    return image;
}

void CMsgWnd::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    SetSkipTaskbar(this);
}

void CMsgWnd::paintEvent(QPaintEvent*) {
    if (!m_bShaped) {
        setMask(ShapeRegion(m_bitmap));
        m_bShaped = 1;
    }
    QPainter p(this);
    p.drawImage(0, 0, Render());
}

void CMsgWnd::OnClick() {
    if (m_messages.isEmpty()) {
        hide();
        return;
    }
    m_messages.removeLast();
    if (m_messages.isEmpty())
        hide();
    else
        update();
}

void CMsgWnd::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        OnClick();
}

} // namespace pavix::overlay
