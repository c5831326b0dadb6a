#include "app/ShellPictures.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

// Resources of a static library must be registered by hand.
static void InitShellResources() {
    Q_INIT_RESOURCE(shell);
}

namespace pavix {
namespace {

// The key of a keyed picture, or 0 for pictures that keep their alpha.
QRgb KeyOf(int id) {
    if (id == IDB_VERSION)
        return kVersionShapeKey;
    if (id >= IDB_CANCEL_DOWN && id <= IDB_OK_UP)
        return kButtonKey;
    return 0;
}

} // namespace

QImage LoadShellPicture(int id, qreal dpr) {
    static const bool registered = (InitShellResources(), true);
    (void)registered;
    const QString path = QStringLiteral(":/shell/%1.svg").arg(id);
    if (!QFile::exists(path))
        return {};
    QSvgRenderer renderer(path);
    if (!renderer.isValid())
        return {};
    if (dpr <= 0)
        dpr = 1.0;
    const QSize size = renderer.defaultSize();
    QImage art(size * dpr, QImage::Format_ARGB32_Premultiplied);
    art.setDevicePixelRatio(dpr);
    art.fill(Qt::transparent);
    {
        QPainter p(&art);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        renderer.render(&p, QRectF(QPointF(0, 0), QSizeF(size)));
    }
    const QRgb key = KeyOf(id);
    if (!key)
        return art;
    // Keyed artwork leaves its key areas transparent; each pixel becomes either
    // solid or the key, so soft edges leave no fringe of half-key colour.
    art = art.convertToFormat(QImage::Format_ARGB32);
    QImage out(art.size(), QImage::Format_RGB32);
    out.setDevicePixelRatio(dpr);
    for (int y = 0; y < art.height(); ++y) {
        const QRgb* src = reinterpret_cast<const QRgb*>(art.constScanLine(y));
        QRgb* dst = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < art.width(); ++x) {
            const QRgb c = src[x];
            dst[x] = qAlpha(c) < 128 ? key : qRgb(qRed(c), qGreen(c), qBlue(c));
        }
    }
    return out;
}

} // namespace pavix
