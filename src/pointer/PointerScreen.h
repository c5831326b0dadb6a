#pragma once
// The screen size both pointer classes map onto. Each class keeps its own
// pair; a display change replaces both pairs at once.
#include <atomic>
#include <cstdint>

namespace pavix {

// One class's width and height, packed so a reader never sees a torn pair.
class ScreenSizeCell {
  public:
    int Width() const {
        return static_cast<int>(m_packed.load(std::memory_order_relaxed) & 0xFFFF);
    }
    int Height() const { return static_cast<int>(m_packed.load(std::memory_order_relaxed) >> 16); }
    void Set(int width, int height) {
        m_packed.store((static_cast<std::uint32_t>(width) & 0xFFFF) |
                           ((static_cast<std::uint32_t>(height) & 0xFFFF) << 16),
                       std::memory_order_relaxed);
    }

  private:
    std::atomic<std::uint32_t> m_packed{0};
};

// Start-up and every change of the pen's screen: both classes take that
// screen's size, and its place in the desktop is kept for the cursor.
void InitPointerScreenSize();
// Both classes take this size.
void SetPointerScreenSize(int width, int height);
// Where the pen's screen starts in the desktop.
void SetPointerScreenOrigin(int x, int y);
// A pixel the pointers mapped onto their screen, as a desktop position (for
// placing the cursor, which takes desktop positions).
void PointerPixelToDesktop(int& x, int& y);

} // namespace pavix
