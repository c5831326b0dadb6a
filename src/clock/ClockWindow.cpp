#include "clock/ClockWindow.h"

#include "clock/CDlgTimer.h"

#include <memory>

namespace pavix::clock {
namespace {

std::unique_ptr<CDlgTimer>& Window() {
    static std::unique_ptr<CDlgTimer> window;
    return window;
}

} // namespace

void ToggleClockWindow(const ClockSettings& settings) {
    if (!Window())
        Window() = std::make_unique<CDlgTimer>(settings);
    Window()->ToggleClockWindow();
}

CDlgTimer* ExistingClockWindow() {
    return Window().get();
}

void DestroyClockWindow() {
    Window().reset();
}

} // namespace pavix::clock
