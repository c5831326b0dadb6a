/*
 * Checks how a session is classified from four environment strings and an X server probe, and
 * which injector follows from the result. Each row goes through PlanSessionStart, whose kind is
 * then handed to ChooseInjector with no setting, with each forced setting and with an unknown one.
 * The probe is passed in as a function, so a row decides whether the display answers without a
 * real X server.
 */
#include "platform/SessionKind.h"

#include <gtest/gtest.h>

namespace {

using namespace pavix;

// A probe with a fixed answer, whatever display it is asked about.
bool Reachable(const char*) {
    return true;
}
bool Unreachable(const char*) {
    return false;
}

TEST(SessionKind, StartAndInjectorOverEnvironments) {
    // A Wayland display outweighs a session type of "tty". xwaylandMissing is expected both for an
    // empty DISPLAY and for one that does not answer, but not for the offscreen run, which does
    // not force xcb. The bare X server row stays X11 although its probe fails.
    const struct {
        const char* name;
        SessionEnvironment env;
        bool (*xServer)(const char*);
        SessionKind kind;
        bool forceXcb;
        bool xwaylandMissing;
        InjectorKind injector; // with no setting
    } cases[] = {
        {"X11",
         {"x11", "", ":0", ""},
         Reachable,
         SessionKind::X11,
         false,
         false,
         InjectorKind::XTest},
        {"bare X server",
         {"", "", ":99", ""},
         Unreachable,
         SessionKind::X11,
         false,
         false,
         InjectorKind::XTest},
        {"Wayland with XWayland",
         {"wayland", "wayland-0", ":1", ""},
         Reachable,
         SessionKind::Wayland,
         true,
         false,
         InjectorKind::Uinput},
        {"Wayland by type only",
         {"Wayland", "", ":1", ""},
         Reachable,
         SessionKind::Wayland,
         true,
         false,
         InjectorKind::Uinput},
        {"Wayland display only",
         {"tty", "wayland-1", ":1", "wayland"},
         Reachable,
         SessionKind::Wayland,
         true,
         false,
         InjectorKind::Uinput},
        {"Wayland, no DISPLAY",
         {"wayland", "wayland-0", "", ""},
         Reachable,
         SessionKind::Wayland,
         true,
         true,
         InjectorKind::Uinput},
        {"Wayland, DISPLAY dead",
         {"wayland", "wayland-0", ":1", ""},
         Unreachable,
         SessionKind::Wayland,
         true,
         true,
         InjectorKind::Uinput},
        {"Wayland, offscreen run",
         {"wayland", "wayland-0", "", "offscreen"},
         Unreachable,
         SessionKind::Wayland,
         false,
         false,
         InjectorKind::Uinput},
    };
    for (const auto& c : cases) {
        const SessionStart start = PlanSessionStart(c.env, c.xServer);
        EXPECT_EQ(start.kind, c.kind) << c.name;
        EXPECT_EQ(start.forceXcb, c.forceXcb) << c.name;
        EXPECT_EQ(start.xwaylandMissing, c.xwaylandMissing) << c.name;
        EXPECT_EQ(ChooseInjector(start.kind, QString()), c.injector) << c.name;
        // The setting forces either way, whatever the session.
        EXPECT_EQ(ChooseInjector(start.kind, QStringLiteral("xtest")), InjectorKind::XTest);
        // The setting is matched without regard to case or surrounding spaces; an unknown word
        // falls back to the session's own choice.
        EXPECT_EQ(ChooseInjector(start.kind, QStringLiteral(" UInput ")), InjectorKind::Uinput);
        EXPECT_EQ(ChooseInjector(start.kind, QStringLiteral("bogus")), c.injector) << c.name;
    }
}

} // namespace
