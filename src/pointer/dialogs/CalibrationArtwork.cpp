#include "pointer/dialogs/CalibrationArtwork.h"

#include <QPainter>
#include <QSvgRenderer>

// Resources of a static library must be registered by name, outside any namespace.
static void InitCalibrationResources() {
    Q_INIT_RESOURCE(calibration);
}

namespace pavix {

QImage RenderCalibrationArtwork(const QString& name, QSize size) {
    static const bool once = (InitCalibrationResources(), true);
    (void)once;
    QImage image(size, QImage::Format_ARGB32);
    image.fill(QColor(60, 63, 68));
    QSvgRenderer renderer(QStringLiteral(":/calibration/") + name);
    if (renderer.isValid()) {
        QPainter painter(&image);
        renderer.render(&painter, QRectF(0, 0, size.width(), size.height()));
    }
    return image;
}

} // namespace pavix
