#pragma once
// Message numbers shared by name across components, and the classic
// message ids the controller's window still routes.
#include <QString>

namespace pavix {

enum : unsigned {
    WM_CLOSE = 0x0010,
    WM_COMMAND = 0x0111,
    WM_TIMER = 0x0113,
    WM_DEVICECHANGE = 0x0219,
    WM_DISPLAYCHANGE = 0x007E,
    WM_QUERYENDSESSION = 0x0011,
    WM_LBUTTONUP = 0x0202,
    WM_LBUTTONDBLCLK = 0x0203,
    WM_RBUTTONUP = 0x0205,
};

// The same name always gives the same number (0xC000 and up) in this process.
unsigned RegisterWindowMessage(const QString& name);

} // namespace pavix
