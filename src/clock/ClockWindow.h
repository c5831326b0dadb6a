#pragma once
// The program's one clock window, created by the overlay's Time command on first use.
#include "clock/ClockSettings.h"

namespace pavix::clock {

class CDlgTimer;

// Creates the window on first use (with these settings) and toggles its visibility.
void ToggleClockWindow(const ClockSettings& settings);
// The window once created, else null.
CDlgTimer* ExistingClockWindow();
// At program end: destroys the window, which saves its settings.
void DestroyClockWindow();

} // namespace pavix::clock
