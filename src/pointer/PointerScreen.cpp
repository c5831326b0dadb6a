#include "pointer/PointerScreen.h"

#include "platform/Screen.h"
#include "pointer/CTouchBoard.h"
#include "pointer/CTouchPad.h"

namespace pavix {
namespace {

// Packed like the size so the reading thread never sees half an origin;
// origins are signed 16-bit (screens left of or above the primary).
std::atomic<std::uint32_t> g_origin{0};

} // namespace

void SetPointerScreenSize(int width, int height) {
    CTouchPad::SetScreenSize(width, height);
    CTouchBoard::SetScreenSize(width, height);
}

void SetPointerScreenOrigin(int x, int y) {
    g_origin.store((static_cast<std::uint32_t>(static_cast<std::uint16_t>(x))) |
                       (static_cast<std::uint32_t>(static_cast<std::uint16_t>(y)) << 16),
                   std::memory_order_relaxed);
}

void PointerPixelToDesktop(int& x, int& y) {
    const std::uint32_t packed = g_origin.load(std::memory_order_relaxed);
    x += static_cast<std::int16_t>(packed & 0xFFFF);
    y += static_cast<std::int16_t>(packed >> 16);
}

void InitPointerScreenSize() {
    const QRect screen = PenScreenGeometry();
    SetPointerScreenSize(screen.width(), screen.height());
    SetPointerScreenOrigin(screen.x(), screen.y());
}

} // namespace pavix
