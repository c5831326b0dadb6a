#pragma once
// pavix.app: the application, config.ini and the command socket; and
// pavix.devicelib, where the device library's own log lines go.
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcApp)
Q_DECLARE_LOGGING_CATEGORY(lcDevicelib)

namespace pavix {
// Sends the device library's lines into pavix.devicelib from now on.
void RouteDeviceLibraryLog();
} // namespace pavix
