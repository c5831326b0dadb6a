#include "recording/CDlgVideoTime.h"

#include "platform/Screen.h"
#include "platform/StringTable.h"
#include "platform/TaskbarState.h"
#include "platform/WindowStacking.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

CDlgVideoTime::CDlgVideoTime(QWidget* parent)
    : QDialog(parent, pavix::FloatingWindowFlags()), m_Background(MakeBackground()) {
    setWindowTitle(pavix::LoadString(pavix::IDS_TIME_TITLE));
    setFixedSize(kWidth, kHeight);
    const QRect area = pavix::WorkArea();
    // Centre of the work area's top edge, as left + right (exclusive) - width.
    move((area.left() + area.left() + area.width() - kWidth) / 2, area.top());
    m_Timer.setInterval(1000);
    connect(&m_Timer, &QTimer::timeout, this, &CDlgVideoTime::OnTick);
    m_Timer.start();
}

void CDlgVideoTime::ResetElapsed() {
    // The timer is not restarted, so the first step after a reset can come sooner than a full
    // second.
    m_Elapsed = pavix::TimeCount{};
    update();
}

void CDlgVideoTime::OnTick() {
    m_Elapsed.Step();
    update();
}

QString CDlgVideoTime::Text() const {
    const QString format = pavix::LoadString(pavix::IDS_VIDEO_TIME);
    // The loaded format must take its int conversions in the order hours, minutes, seconds; the
    // casts give the variable arguments that type.
    return QString::asprintf(format.toUtf8().constData(), int(m_Elapsed.hours),
                             int(m_Elapsed.minutes), int(m_Elapsed.seconds));
}

QImage CDlgVideoTime::MakeBackground() {
    QImage image(kWidth, kHeight, QImage::Format_ARGB32);
    QPainter p(&image);
    QLinearGradient gradient(0, 0, kWidth, 0);
    gradient.setColorAt(0, QColor(64, 128, 255));
    gradient.setColorAt(1, QColor(80, 128, 255));
    // A new QImage holds uninitialised pixels, so the fill has to cover the whole rectangle.
    p.fillRect(image.rect(), gradient);
    return image;
}

QImage CDlgVideoTime::Compose() const {
    // The text goes onto a copy, which keeps earlier times out of m_Background.
    QImage canvas = m_Background.copy();
    QPainter p(&canvas);
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                     QPainter::SmoothPixmapTransform);
    QFont font(pavix::LoadString(pavix::IDS_VIDEO_FONT));
    font.setPixelSize(12);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(2, 2, kWidth - 2, kHeight - 2), Qt::AlignLeft | Qt::AlignTop, Text());
    return canvas;
}

void CDlgVideoTime::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Each time before the window is mapped: the state of a withdrawn window is dropped.
    pavix::SetSkipTaskbar(this);
}

void CDlgVideoTime::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawImage(0, 0, Compose());
}

void CDlgVideoTime::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    // Moved as if by a caption; the window manager's move where it offers one.
    if (windowHandle() && windowHandle()->startSystemMove())
        return;
    // Fallback drag: pressing at (915, 8) with the window at (905, 0) stores (10, 8), so moving
    // the pointer to (1000, 50) puts the corner at (990, 42).
    m_DragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void CDlgVideoTime::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() & Qt::LeftButton)
        move(event->globalPosition().toPoint() - m_DragOffset);
}

void CDlgVideoTime::keyPressEvent(QKeyEvent* event) {
    // Escape, Enter and Alt+F4 must not close the window.
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->accept();
        return;
    case Qt::Key_F4:
        // Plain F4 falls through to QDialog like other keys.
        if (event->modifiers() & Qt::AltModifier) {
            event->accept();
            return;
        }
        break;
    default:
        break;
    }
    QDialog::keyPressEvent(event);
}

void CDlgVideoTime::closeEvent(QCloseEvent* event) {
    // Alt+F4 arrives as a close request; only the owner ends this window.
    event->ignore();
}
