#include "clock/ClockArtwork.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

// Resources of a static library must be registered by hand.
static void InitClockResources() {
    Q_INIT_RESOURCE(clock);
}

namespace pavix::clock {

QImage LoadClockBitmap(int id) {
    static const bool registered = (InitClockResources(), true);
    (void)registered;
    const QString path = QStringLiteral(":/clock/%1.svg").arg(id);
    if (!QFile::exists(path))
        return {};
    QSvgRenderer renderer(path);
    if (!renderer.isValid())
        return {};
    const QSize size = renderer.defaultSize();
    QImage art(size, QImage::Format_ARGB32);
    art.fill(Qt::transparent);
    {
        QPainter p(&art);
        p.setRenderHint(QPainter::Antialiasing);
        renderer.render(&p, QRectF(QPointF(0, 0), size));
    }
    // Edge pixels are made either solid or key: blending them with magenta would
    // leave a pink fringe around the dial once the key is cut away.
    QImage out(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        const QRgb* src = reinterpret_cast<const QRgb*>(art.constScanLine(y));
        QRgb* dst = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const QRgb c = src[x];
            dst[x] = qAlpha(c) < 128 ? kKeyColor : (qRgb(qRed(c), qGreen(c), qBlue(c)));
        }
    }
    return out;
}

} // namespace pavix::clock
