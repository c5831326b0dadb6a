#pragma once
// The button byte of a pen report as both pointer objects follow it: bit 0
// left, bit 1 right, bit 2 middle, bit 3 pen down, with the last value seen
// of each.
#include "pointer/CalibrationMapping.h"
#include "pointer/HeldButtons.h"

#include <cstdint>

namespace pavix {

struct PointerButtons {
    std::uint8_t state = 0;
    std::uint8_t left = 0, right = 0, middle = 0, penDown = 0;

    // Takes the left, right and middle bits; each change is sent as one
    // absolute button record at `at` while output is on. A button this
    // pointer holds is released even with output off, so it cannot stay down.
    void Update(int buttons, bool output, MapPoint at, HeldButtons& out);
    // Takes the pen bit (masked value, 0 or 8).
    void SetPen(std::uint8_t pen);
};

} // namespace pavix
