#pragma once
// Small helpers over the X11 connection Qt opened, shared by the clock's desktop
// and peer code. Window ids are plain integers so callers need no X11 headers.
#include <functional>
#include <vector>

namespace pavix::clock::x11 {

// Qt's X11 display, or null when the program does not run on X11.
void* QtDisplay();

// Top-level windows and, below window-manager frames, the client windows inside
// them (a few levels deep) for which keep returns true.
std::vector<unsigned long> FindWindows(void* display,
                                       const std::function<bool(unsigned long)>& keep);

// The child of the root window that holds window (its frame, or itself).
unsigned long TopLevelAncestor(void* display, unsigned long window);

} // namespace pavix::clock::x11

namespace pavix::clock::x11 {
// Waits until the X server has handled every request sent so far.
void Sync(void* display);
} // namespace pavix::clock::x11

namespace pavix::clock::x11 {
// Whether the window's state lists the atom named state, such as
// "_NET_WM_STATE_SKIP_TASKBAR".
bool HasNetWmState(void* display, unsigned long window, const char* state);
// Top-level windows in stacking order, bottom first.
std::vector<unsigned long> StackingOrder(void* display);
} // namespace pavix::clock::x11
