#pragma once
// Vendor and product ids from a device-interface name such as
// "\\?\USB#VID_0138&PID_0138#...".
#include <QString>

namespace pavix {

struct VidPid {
    unsigned vendor = 0;
    unsigned product = 0;
};

VidPid ParseVidPid(const QString& deviceName);

} // namespace pavix
