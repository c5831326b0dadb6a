/*
 * Covers the primary screen with a translucent window and turns one left-button drag into a
 * rectangle in screen coordinates. Press sets the start, moves update the preview, and release
 * fixes the size and accepts the dialog.
 */
#include "medialib/CRegionSelect.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

CRegionSelect::CRegionSelect(QWidget* parent) : QDialog(parent) {
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setCursor(Qt::CrossCursor);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        setGeometry(screen->geometry());
    setWindowState(Qt::WindowFullScreen);
}

void CRegionSelect::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, 60));
    p.setPen(Qt::white);
    p.drawText(rect().adjusted(0, 20, 0, 0), Qt::AlignHCenter | Qt::AlignTop,
               QStringLiteral("Click and drag to define a rectangle"));
    if (m_bDragging) {
        p.setPen(QPen(Qt::red, 1, Qt::DashLine));
        // Screen coordinates are shifted to the window's own. One is taken off each side because a
        // one-pixel outline covers an extra pixel: drawn as 99 x 49, it spans 100 x 50.
        p.drawRect(m_selection.translated(-geometry().topLeft()).adjusted(0, 0, -1, -1));
    }
}

void CRegionSelect::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        // Any other button cancels, even during a drag.
        reject();
        return;
    }
    m_start = event->globalPosition().toPoint();
    m_selection = QRect(m_start, QSize(1, 1));
    m_bDragging = true;
    update();
}

void CRegionSelect::mouseMoveEvent(QMouseEvent* event) {
    if (!m_bDragging)
        return;
    m_selection = QRect(m_start, event->globalPosition().toPoint()).normalized();
    update();
}

void CRegionSelect::mouseReleaseEvent(QMouseEvent* event) {
    if (!m_bDragging || event->button() != Qt::LeftButton)
        return;
    m_bDragging = false;
    // Both end pixels count: dragging from x 100 to 419 gives width 320, and a click without
    // movement gives 1 x 1.
    const QPoint end = event->globalPosition().toPoint();
    // Width and height come from the drag; the corner is where it started.
    m_selection = QRect(
        m_start, QSize(std::abs(end.x() - m_start.x()) + 1, std::abs(end.y() - m_start.y()) + 1));
    accept();
}
