#pragma once
// The clock's skin bitmaps, rendered from the artwork compiled into the program.
#include <QImage>
#include <QRgb>

namespace pavix::clock {

constexpr QRgb kKeyColor = qRgb(255, 0, 255); // the colour the window turns transparent

// The bitmap with this id as a 24-bit image at its own size (faces 400 x 400, the
// box 51 x 20), with the key colour wherever the artwork leaves the picture empty.
// A null image for an unknown id.
QImage LoadClockBitmap(int id);

} // namespace pavix::clock
