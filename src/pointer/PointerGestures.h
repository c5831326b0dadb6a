#pragma once
// Gesture pieces both pointers share: the long still press that gives a
// right click, the memory of the last click, and the clicks a tap sends.
#include "platform/Tick.h"
#include "pointer/CalibrationMapping.h"
#include "pointer/HeldButtons.h"

#include <cstdint>

namespace pavix {

struct LongPress {
    int bFired = 0;   // this touch's right click went out
    int bRunning = 0; // a still hold is being timed
    Tick start = 0;

    // One pen-down report, still or not; true when the hold has just
    // reached the window (from, until] and the right click is due.
    bool Step(bool still, bool enabled, Tick now, Tick from, Tick until);
};

struct ClickMemory {
    MapPoint abs{-1, -1};
    Tick time = 0;

    // Where a click of this touch goes: the last click's point while it is
    // recent, so a shaky second tap lands on the first.
    MapPoint Reuse(MapPoint touchStart, Tick now, Tick within) const;
};

// One absolute mouse record, through the pointer's held buttons.
void SendAbsolute(HeldButtons& out, std::uint32_t flags, MapPoint at);
// count left clicks (down, pause, up) at one point, paused between them.
void SendLeftClicks(HeldButtons& out, int count, MapPoint at);
void SendRightClick(HeldButtons& out, MapPoint at);

} // namespace pavix
