#pragma once
// The calibration pictures, drawn from our SVG artwork at their bitmap sizes.
#include <QImage>
#include <QString>

namespace pavix {

// Bitmap ids of the calibration pictures: "<id>.svg" in calibration.qrc.
enum : int { IDB_PAD_CALIBRATION = 411 }; // the tablet whose corners are tapped

// name inside the calibration resources ("<id>.svg"); an opaque grey image
// of that size when the artwork cannot be read.
QImage RenderCalibrationArtwork(const QString& name, QSize size);

} // namespace pavix
