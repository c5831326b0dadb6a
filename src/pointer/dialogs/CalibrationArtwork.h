#pragma once
// The calibration pictures, drawn from our SVG artwork at their bitmap sizes.
#include <QImage>
#include <QString>

namespace pavix {

// name inside the calibration resources ("411.svg"); an opaque grey image
// of that size when the artwork cannot be read.
QImage RenderCalibrationArtwork(const QString& name, QSize size);

} // namespace pavix
