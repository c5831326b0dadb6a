/*
 * Sends mouse records and keeps, in one atomic mask, the buttons they leave pressed. Send updates
 * the mask after its record has gone out; ReleaseAll empties it and sends the up records still
 * owed.
 */
#include "pointer/HeldButtons.h"

#include "platform/InputRecords.h"
#include "pointer/PointerInput.h"

namespace pavix {
namespace {
constexpr std::uint32_t kDownFlags =
    MOUSEEVENTF_LEFTDOWN | MOUSEEVENTF_RIGHTDOWN | MOUSEEVENTF_MIDDLEDOWN;
// Each button's up flag is its down flag shifted once.
constexpr std::uint32_t UpOf(std::uint32_t down) {
    return down << 1;
}
static_assert(UpOf(MOUSEEVENTF_LEFTDOWN) == MOUSEEVENTF_LEFTUP &&
              UpOf(MOUSEEVENTF_RIGHTDOWN) == MOUSEEVENTF_RIGHTUP &&
              UpOf(MOUSEEVENTF_MIDDLEDOWN) == MOUSEEVENTF_MIDDLEUP);
} // namespace

void HeldButtons::Send(std::uint32_t flags, int dx, int dy) {
    SendMouseRecord(flags, dx, dy);
    // A record with both flags of a button presses it, then releases it.
    const std::uint32_t presses = flags & kDownFlags;
    const std::uint32_t releases = (flags >> 1) & kDownFlags;
    // Another thread may change the mask in between; the failed exchange then reloads held and the
    // loop tries again, so no update is lost.
    std::uint32_t held = m_down.load();
    while (!m_down.compare_exchange_weak(held, (held | presses) & ~releases)) {
    }
}

void HeldButtons::ReleaseAll() {
    // Reads and empties the mask in one step, so two calls at once cannot both release the same
    // press.
    const std::uint32_t held = m_down.exchange(0);
    bool first = true;
    for (std::uint32_t down :
         {std::uint32_t{MOUSEEVENTF_LEFTDOWN}, std::uint32_t{MOUSEEVENTF_RIGHTDOWN},
          std::uint32_t{MOUSEEVENTF_MIDDLEDOWN}}) {
        if (!(held & down))
            continue;
        if (!first)
            PauseBetweenRecords();
        first = false;
        SendMouseRecord(UpOf(down) | MOUSEEVENTF_ABSOLUTE, 0, 0);
    }
}

} // namespace pavix
