#include "app/TrayClicks.h"
#include "AppTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using pavix::TrayClicks;
using Reason = QSystemTrayIcon::ActivationReason;

// What the icon reports for each gesture, and what must come of it: the
// first press of a double click must not open the menu (the menu would
// take the second press).
TEST(TrayClicks, ADoubleClickIsNotTakenForAClick) {
    apptest::App();
    const struct {
        const char* gesture;
        std::vector<Reason> reported;
        std::string expected;
    } cases[] = {
        {"click", {QSystemTrayIcon::Trigger}, "menu"},
        {"double click",
         {QSystemTrayIcon::Trigger, QSystemTrayIcon::Trigger, QSystemTrayIcon::DoubleClick},
         "calibrate"},
        {"double click, one press",
         {QSystemTrayIcon::Trigger, QSystemTrayIcon::DoubleClick},
         "calibrate"},
        {"right click", {QSystemTrayIcon::Context}, "context"},
    };
    for (const auto& c : cases) {
        std::string got;
        TrayClicks clicks(
            {[&] { got += "menu"; }, [&] { got += "context"; }, [&] { got += "calibrate"; }}, 300);
        for (Reason r : c.reported) {
            clicks.OnActivated(r);
            apptest::PumpFor(30); // the presses come well inside the interval
        }
        EXPECT_EQ(got, c.expected == "menu" ? "" : c.expected) << c.gesture << ": at once";
        apptest::PumpFor(500);
        EXPECT_EQ(got, c.expected) << c.gesture;
        EXPECT_FALSE(clicks.LeftClickPending());
    }
}

} // namespace
