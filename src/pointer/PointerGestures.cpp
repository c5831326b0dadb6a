/*
 * Times a still press into one right click, picks the point a click goes to, and sends clicks as
 * absolute down and up records with a pause between records.
 */
#include "pointer/PointerGestures.h"

#include "platform/InputRecords.h"
#include "pointer/PointerInput.h"

namespace pavix {

bool LongPress::Step(bool still, bool enabled, Tick now, Tick from, Tick until) {
    // Movement restarts the timing but leaves bFired set, so the same press cannot fire twice.
    if (!still) {
        bRunning = 0;
        return false;
    }
    if (bFired)
        return false;
    if (!bRunning) {
        bRunning = 1;
        start = now;
    }
    const Tick held = now - start;
    // With from 500 and until 1000, a hold of 500 waits, 501 fires and 1001 is too late.
    if (!enabled || held <= from || held > until)
        return false;
    bFired = 1;
    bRunning = 0;
    return true;
}

MapPoint ClickMemory::Reuse(MapPoint touchStart, Tick now, Tick within) const {
    if (abs.x >= 0 && abs.y >= 0 && now - time < within)
        return abs;
    return touchStart;
}

void SendAbsolute(HeldButtons& out, std::uint32_t flags, MapPoint at) {
    out.Send(flags | MOUSEEVENTF_ABSOLUTE, at.x, at.y);
}

void SendLeftClicks(HeldButtons& out, int count, MapPoint at) {
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            PauseBetweenRecords();
        SendAbsolute(out, MOUSEEVENTF_LEFTDOWN, at);
        PauseBetweenRecords();
        SendAbsolute(out, MOUSEEVENTF_LEFTUP, at);
    }
}

void SendRightClick(HeldButtons& out, MapPoint at) {
    SendAbsolute(out, MOUSEEVENTF_RIGHTDOWN, at);
    PauseBetweenRecords();
    SendAbsolute(out, MOUSEEVENTF_RIGHTUP, at);
}

} // namespace pavix
