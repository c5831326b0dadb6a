/*
 * Carries the device library's log lines into a Qt logging category once RouteDeviceLibraryLog has
 * installed the sink. Warning stays a warning; other levels become debug, off by default.
 */
#include "app/AppLog.h"

#include "devicelib/TessaroLog.h"

Q_LOGGING_CATEGORY(lcApp, "pavix.app", QtWarningMsg)
Q_LOGGING_CATEGORY(lcDevicelib, "pavix.devicelib", QtWarningMsg)

namespace pavix {
namespace {

bool DeviceLibEnabled(tessaro::LogLevel level) {
    return level == tessaro::LogLevel::Warning ? lcDevicelib().isWarningEnabled()
                                               : lcDevicelib().isDebugEnabled();
}

void DeviceLibWrite(tessaro::LogLevel level, const char* line) {
    if (level == tessaro::LogLevel::Warning)
        qCWarning(lcDevicelib, "%s", line);
    else
        qCDebug(lcDevicelib, "%s", line);
}

// Static storage keeps the address given to SetLogSink valid until exit.
constexpr tessaro::LogSink kDeviceLibSink{&DeviceLibEnabled, &DeviceLibWrite};

} // namespace

void RouteDeviceLibraryLog() {
    tessaro::SetLogSink(&kDeviceLibSink);
}

} // namespace pavix
