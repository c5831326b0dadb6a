// The XInput 2 reader on the test X server. Its only pointer of its own
// ("Xvfb mouse") never moves, but XTest does, exactly as pavix moves the
// pointer: that motion must never reach the pen.
#include "RawMouse.h"
#include "TabletWindow.h"
#include "support/FreeDisplay.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

namespace {

// Runs the tablet window with a RawMouse on a live X server and checks which pointer motion
// reaches the pen. App() comes first in both tests, as widgets need a QApplication. The first test
// arms the pen with a click, then lets XTestEcho move and click through XTest on a connection of
// its own, which also counts the raw motion the server reports for it. The signal counters and the
// pen must stay as they were while that count grows. The second test points RawMouse at a display
// that cannot be opened and checks that the pen cannot be armed.
QApplication& App() {
    // QApplication keeps references to argc and argv, so they are static like the application
    // itself.
    static int argc = 1;
    static char name[] = "pavix_tablet_x_tests";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    return app;
}

// Runs the Qt event loop for the given time, so that anything waiting on the connection is
// delivered before a test reads its counters.
void RunEvents(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

QPushButton* ArmButton(TabletWindow& window) {
    for (auto* b : window.findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("Pen (use mouse)"))
            return b;
    return nullptr;
}

// Counts raw motion that XTest's own device produces, to show the echo is real.
struct XTestEcho {
    // X keeps event selections per client, so selecting raw motion on this connection leaves the
    // selections of other connections alone.
    Display* dpy = XOpenDisplay(nullptr);
    int opcode = 0;
    // Stays -1 until a device of that name is found. The test asserts on it, since no event could
    // match -1 and the count would stay at 0.
    int xtestId = -1;
    XTestEcho() {
        int ev, err, n = 0;
        XQueryExtension(dpy, "XInputExtension", &opcode, &ev, &err);
        XIDeviceInfo* info = XIQueryDevice(dpy, XIAllDevices, &n);
        for (int i = 0; i < n; ++i)
            if (std::string(info[i].name) == "Virtual core XTEST pointer")
                xtestId = info[i].deviceid;
        XIFreeDeviceInfo(info);
        unsigned char mask[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(mask, XI_RawMotion);
        XIEventMask em{XIAllDevices, int(sizeof mask), mask};
        XISelectEvents(dpy, DefaultRootWindow(dpy), &em, 1);
        XSync(dpy, False);
    }
    ~XTestEcho() { XCloseDisplay(dpy); }
    // Empties the queue, so each call returns just the events since the previous one and the
    // caller adds them up.
    int Count() {
        int seen = 0;
        while (XPending(dpy)) {
            XEvent e;
            XNextEvent(dpy, &e);
            // Raw motion is the one XInput event selected here, which makes the cast to XIRawEvent
            // valid. Data fetched by XGetEventData has to be freed again.
            if (e.xcookie.type == GenericEvent && e.xcookie.extension == opcode &&
                XGetEventData(dpy, &e.xcookie)) {
                if (static_cast<XIRawEvent*>(e.xcookie.data)->sourceid == xtestId)
                    ++seen;
                XFreeEventData(dpy, &e.xcookie);
            }
        }
        return seen;
    }
    void Move(int dx) {
        XTestFakeRelativeMotionEvent(dpy, dx, 0, CurrentTime);
        XSync(dpy, False);
    }
    int PointerX() {
        Window root, child;
        int rx = 0, ry, wx, wy;
        unsigned m;
        XQueryPointer(dpy, DefaultRootWindow(dpy), &root, &child, &rx, &ry, &wx, &wy, &m);
        return rx;
    }
};

TEST(RawMouse, PavixMovingThePointerThroughXTestNeverMovesThePen) {
    App();
    tablet::RawMouse raw;
    ASSERT_TRUE(raw.Open()) << raw.Problem().toStdString();
    ASSERT_TRUE(raw.HasDevices());
    for (const QString& device : raw.DeviceNames())
        EXPECT_FALSE(device.contains(QStringLiteral("XTEST"))) << device.toStdString();
    int moves = 0, buttons = 0;
    // Relative and absolute motion share one counter, because neither may come from XTest.
    QObject::connect(&raw, &tablet::RawMouse::Moved, [&] { ++moves; });
    QObject::connect(&raw, &tablet::RawMouse::MovedTo, [&] { ++moves; });
    QObject::connect(&raw, &tablet::RawMouse::ButtonChanged, [&] { ++buttons; });

    TabletWindow window(QStringLiteral("/nonexistent/sim"), &raw);
    QPushButton* arm = ArmButton(window);
    ASSERT_NE(arm, nullptr);
    ASSERT_TRUE(arm->isEnabled());
    arm->click();
    ASSERT_TRUE(raw.Grabbed()) << raw.Problem().toStdString();
    ASSERT_TRUE(window.PenArmed());

    XTestEcho echo;
    ASSERT_GE(echo.xtestId, 0);
    const int x0 = echo.PointerX();
    int echoes = 0;
    for (int i = 0; i < 5; ++i) {
        // The steps add up to 9 - 7 + 9 - 7 + 9 = 13. A sum of zero would bring the pointer back
        // to x0 and defeat the check after the loop.
        echo.Move(i % 2 ? -7 : 9);
        XTestFakeButtonEvent(echo.dpy, 1, i % 2 == 0, CurrentTime);
        XSync(echo.dpy, False);
        RunEvents(20);
        echoes += echo.Count();
    }
    // The last turn, i = 4, pressed the button, so it is released here and does not stay down on
    // the server.
    XTestFakeButtonEvent(echo.dpy, 1, False, CurrentTime);
    XSync(echo.dpy, False);
    RunEvents(50);
    EXPECT_GT(echoes, 0) << "XTest made no raw motion: the check below proves nothing";
    EXPECT_NE(echo.PointerX(), x0) << "the grabbed mouse must not stop pavix moving the pointer";
    EXPECT_EQ(moves, 0);
    EXPECT_EQ(buttons, 0);
    // A newly made VirtualPen gives the starting position, which the armed pen must still have.
    EXPECT_EQ(window.Pen().X(), tablet::VirtualPen().X());

    arm->click();
    EXPECT_FALSE(raw.Grabbed());
}

TEST(RawMouse, WithoutXInputTheTabletFallsBackToDragging) {
    App();
    tablet::RawMouse raw;
    const int unused = testsupport::FreeDisplayNumber(4700, 4800);
    ASSERT_GE(unused, 0);
    EXPECT_FALSE(raw.Open(QStringLiteral(":%1").arg(unused)));
    EXPECT_FALSE(raw.Problem().isEmpty());
    EXPECT_FALSE(raw.Grab());
    TabletWindow window(QStringLiteral("/nonexistent/sim"), &raw);
    QPushButton* arm = ArmButton(window);
    ASSERT_NE(arm, nullptr);
    // click() does nothing on a disabled button, so the forced attempt below goes through
    // setChecked().
    EXPECT_FALSE(arm->isEnabled());
    arm->setChecked(true); // even forced, nothing is grabbed
    EXPECT_FALSE(window.PenArmed());
    EXPECT_FALSE(arm->isChecked());
}

} // namespace
