/*
 * Finds the screen under a global point, grabs a single pixel there and hands back its colour;
 * *color stays untouched on every failure.
 */
#include "clock/ScreenPixelSource.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

namespace pavix::clock {

bool QScreenPixelSource::PixelAt(QPoint global, QRgb* color) {
    QScreen* screen = QGuiApplication::screenAt(global);
    if (!screen)
        return false;
    // grabWindow counts from the screen's own corner: x 2000 on a screen starting at 1920 becomes
    // 80.
    const QPoint local = global - screen->geometry().topLeft();
    const QPixmap grab = screen->grabWindow(0, local.x(), local.y(), 1, 1);
    if (grab.isNull())
        return false;
    const QImage image = grab.toImage();
    if (image.isNull() || image.width() < 1 || image.height() < 1)
        return false;
    *color = image.pixel(0, 0);
    return true;
}

} // namespace pavix::clock
