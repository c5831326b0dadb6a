#pragma once
// The virtual tablet's pen, free of windows and X: where the pen is in device
// units, whether it touches, and the simulator command one sample becomes.
#include <cstdint>
#include <string>

namespace tablet {

// Device units the pad spans; the largest coordinate is one less.
constexpr int kTabletWidth = 4096;
constexpr int kTabletHeight = 3072;
constexpr int kMaxX = kTabletWidth - 1;
constexpr int kMaxY = kTabletHeight - 1;

// Report flags of a pen sample.
constexpr int kFlagPenDown = 0x01;
constexpr int kFlagDrag = 0x02; // pointer output off: the touch pad drags

enum class ReportKind { Pad, Board };

// "pad 0x80000001 100 200 1" / "board ...".
std::string PenCommand(ReportKind kind, std::uint32_t deviceId, int x, int y, int flags);
// "key 0x80000001 0x4003".
std::string KeyCommand(std::uint32_t deviceId, int keyNumber);

class VirtualPen {
  public:
    // Device units per count of relative mouse motion.
    static constexpr double kRelativeGain = 2.0;

    // A mouse's own motion in its raw counts, gx and gy device units each;
    // a NaN axis stays put.
    void MoveBy(double dx, double dy, double gx = kRelativeGain, double gy = kRelativeGain);
    // A place given as a fraction of the pad (0..1 each way), clamped; a NaN
    // axis stays put.
    void MoveTo(double fx, double fy);
    void SetDown(bool down) { m_down = down; }
    void SetDrag(bool drag) { m_drag = drag; }

    int X() const;
    int Y() const;
    bool Down() const { return m_down; }
    bool Drag() const { return m_drag; }
    // The drag flag goes only on touch pad samples: on a board it would
    // switch the mouse off.
    int Flags(ReportKind kind) const;
    std::string Sample(ReportKind kind, std::uint32_t deviceId) const;

  private:
    double m_x = kMaxX / 2.0;
    double m_y = kMaxY / 2.0;
    bool m_down = false;
    bool m_drag = false;
};

// The tablet's Alt+F4 key is meant for the window that has the focus; should
// it reach the tablet all the same, the close it causes is refused for a
// short while after the key was sent.
class CloseGuard {
  public:
    static constexpr std::int64_t kGuardMs = 1500;
    static constexpr int kAltF4Key = 14;

    void KeySent(int keyNumber, std::int64_t nowMs);
    bool RefuseClose(std::int64_t nowMs) const;

  private:
    std::int64_t m_altF4At = -1;
};

} // namespace tablet
