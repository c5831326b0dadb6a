/*
 * Compares a report's button bits with the last ones seen and turns the differences into button
 * records. Update handles left, right and middle; SetPen stores the pen bit separately, so a
 * caller can do so after its own step.
 */
#include "pointer/PointerButtons.h"

#include "platform/InputRecords.h"

namespace pavix {
namespace {
void SetBit(std::uint8_t& byte, std::uint8_t mask, bool on) {
    byte = static_cast<std::uint8_t>(on ? (byte | mask) : (byte & ~mask));
}
} // namespace

void PointerButtons::Update(int buttons, bool output, MapPoint at, HeldButtons& out) {
    struct Bit {
        std::uint8_t mask;
        std::uint8_t& last;
        std::uint32_t down, up;
    } bits[] = {{0x01, left, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP},
                {0x02, right, MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP},
                {0x04, middle, MOUSEEVENTF_MIDDLEDOWN, MOUSEEVENTF_MIDDLEUP}};
    for (Bit& b : bits) {
        const auto v = static_cast<std::uint8_t>(buttons & b.mask);
        if (v == b.last)
            continue;
        // Stored even with output off, so a press made then is not sent late when output returns.
        // Going from 0x01 to 0x03, only the right button gets here.
        b.last = v;
        SetBit(state, b.mask, v != 0);
        if (output || (!v && out.Holds(b.down)))
            out.Send((v ? b.down : b.up) | MOUSEEVENTF_ABSOLUTE, at.x, at.y);
    }
}

void PointerButtons::SetPen(std::uint8_t pen) {
    penDown = pen;
    SetBit(state, 0x08, pen != 0);
}

} // namespace pavix
