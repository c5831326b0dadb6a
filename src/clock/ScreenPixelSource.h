#pragma once
// Reads one pixel of the screen, so the face can pick hand colours that stand
// out against the desktop behind it.
#include <QPoint>
#include <QRgb>

namespace pavix::clock {

class IScreenPixelSource {
  public:
    virtual ~IScreenPixelSource() = default;
    // The colour at a point in global screen coordinates; false when it cannot be read.
    virtual bool PixelAt(QPoint global, QRgb* color) = 0;
};

// Grabs a 1 x 1 area of the screen that holds the point.
class QScreenPixelSource : public IScreenPixelSource {
  public:
    bool PixelAt(QPoint global, QRgb* color) override;
};

} // namespace pavix::clock
