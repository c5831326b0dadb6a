/*
 * Builds each mouse or key event as a record of its own, so callers space the records of a gesture
 * with the pause.
 */
#include "pointer/PointerInput.h"

#include "platform/InputInjector.h"
#include "platform/Tick.h"

namespace pavix {

void SendMouseRecord(std::uint32_t flags, int dx, int dy) {
    Injector().SendInput(InputRecord::Mouse(dx, dy, flags, GetTickCount()));
}

void SendKeyRecord(std::uint16_t vk, std::uint32_t flags) {
    Injector().SendInput(InputRecord::Key(vk, flags, GetTickCount()));
}

void PauseBetweenRecords() {
    Sleep(2);
}

} // namespace pavix
