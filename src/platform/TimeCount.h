#pragma once
#include <cstdint>

namespace pavix {

// Hours, minutes, seconds and mode; modes 0 and 1 count up, any other down.
struct TimeCount {
    std::int16_t hours = 0;
    std::int16_t minutes = 0;
    std::int16_t seconds = 0;
    std::int16_t mode = 0;

    bool CountsUp() const { return mode == 0 || mode == 1; }
    // One second forward (counting up) or back (counting down, stopping at 0:00:00).
    void Step();
    bool operator==(const TimeCount&) const = default;
};

} // namespace pavix
