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

// Start-up: both classes take the primary screen's size.
void InitPointerScreenSize();
// Display change: both classes take the new size.
void SetPointerScreenSize(int width, int height);

} // namespace pavix
