#pragma once
// The benchmarks' overlay host: a screen painted in one colour, and nothing
// else of a program around the overlay.
#include "overlay/IOverlayHost.h"

#include <QColor>

namespace pavix::overlay::bench {

class PaintedScreenHost final : public NoOverlayHost {
  public:
    std::optional<QImage> GrabScreen(const QRect& area) override {
        QImage image(area.size(), QImage::Format_RGB32);
        image.fill(QColor(90, 120, 150));
        return image;
    }
    // One for every overlay of the program, outliving them all.
    static PaintedScreenHost& Instance() {
        static PaintedScreenHost host;
        return host;
    }
};

} // namespace pavix::overlay::bench
