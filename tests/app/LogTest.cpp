// The device library's log reaches the program's pavix.devicelib category,
// warnings on and debug off unless the rules ask for it.
#include "AppTestSupport.h"
#include "app/AppLog.h"
#include "devicelib/TessaroLog.h"

#include <QLoggingCategory>

#include <gtest/gtest.h>

namespace {

TEST(AppLog, DeviceLibraryLinesGoToTheirCategoryAtTheirLevel) {
    pavix::RouteDeviceLibraryLog();
    apptest::LogCapture log("pavix.devicelib");
    tessaro::LogWarning("system: cannot open %s: %s", "USB device 0138:0138", "Permission denied");
    tessaro::LogDebug("no USB device %04x:%04x", 0x138, 0x138);
    QLoggingCategory::setFilterRules(QStringLiteral("pavix.devicelib.debug=true"));
    tessaro::LogDebug("asked for");
    QLoggingCategory::setFilterRules(QString());
    tessaro::LogDebug("hidden again");
    tessaro::SetLogSink(nullptr);

    const auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].first, QtWarningMsg);
    EXPECT_EQ(lines[0].second, "system: cannot open USB device 0138:0138: Permission denied");
    EXPECT_EQ(lines[1].first, QtDebugMsg);
    EXPECT_EQ(lines[1].second, "asked for");
}

} // namespace
