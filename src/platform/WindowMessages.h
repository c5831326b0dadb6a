#pragma once
// Message numbers shared by name across components, and the classic
// message ids the controller's window still routes.
#include <QString>

namespace pavix {

enum : unsigned {
    WM_TIMER = 0x0113,
    WM_DEVICECHANGE = 0x0219,
    WM_DISPLAYCHANGE = 0x007E,
    WM_QUERYENDSESSION = 0x0011,
};

// The same name always gives the same number (0xC000 and up) in this process.
unsigned RegisterWindowMessage(const QString& name);

} // namespace pavix
