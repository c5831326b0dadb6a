#pragma once
// What the clock window asks of the desktop's other top-level windows.
#include <QPoint>
#include <QString>
#include <QWidget>

namespace pavix::clock {

class IClockDesktop {
  public:
    virtual ~IClockDesktop() = default;
    // Whether a visible top-level window other than self holds the screen point.
    virtual bool HasWindowAt(QPoint global, WId self) = 0;
    // Asks every top-level window of this class other than self to close.
    virtual void CloseWindowsOfClass(const QString& windowClass, WId self) = 0;
};

// The X11 desktop; without an X11 connection no window is found.
class CX11Desktop : public IClockDesktop {
  public:
    bool HasWindowAt(QPoint global, WId self) override;
    void CloseWindowsOfClass(const QString& windowClass, WId self) override;
};

} // namespace pavix::clock
