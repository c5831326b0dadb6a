// Clock windows on a real X server: the init broadcast, its answers, the group
// move and the screen pixel behind the face.
#include "ClockTestSupport.h"
#include "clock/CDlgTimer.h"
#include "clock/ClockDesktop.h"
#include "clock/ClockIds.h"
#include "clock/ClockPeers.h"
#include "clock/ScreenPixelSource.h"
#include "clock/X11Windows.h"
#include "platform/Profile.h"
#include "platform/XTestInjector.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>
#include <algorithm>
#include <gtest/gtest.h>

using namespace pavix::clock;

namespace {

// QTRY_* macros return silently under GoogleTest, so wait by hand.
bool WaitFor(const std::function<bool()>& done, int ms = 3000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        // qWait runs the event loop, so the X events and timers that the condition depends on are
        // delivered meanwhile; a plain sleep would hold them back.
        QTest::qWait(10);
    }
    return true;
}

class ClockX11 : public ::testing::Test {
  protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs an X server";
        // Qt picks its platform plugin when the application object is built, so this has to come
        // before the call that may build it. An application already running on another platform is
        // caught by the name check below.
        qputenv("QT_QPA_PLATFORM", "xcb");
        clocktest::App();
        if (QGuiApplication::platformName() != "xcb")
            GTEST_SKIP() << "not running on X11";
        ASSERT_TRUE(dir.isValid());
        pavix::SetProfilePathForTesting(dir.filePath("Pavix.ini"));
    }
    void TearDown() override { pavix::SetProfilePathForTesting({}); }

    // Moves the clock before showing it, so its native window first appears at the given place.
    // The wait makes sure windowHandle() and its X id exist for the caller. It uses EXPECT because
    // the ASSERT macros work only in functions that return void.
    static std::unique_ptr<CDlgTimer> Shown(bool withArguments, QPoint at) {
        ClockSettings s;
        s.startedWithArguments = withArguments;
        auto dlg = std::make_unique<CDlgTimer>(s);
        dlg->move(at);
        dlg->ToggleClockWindow();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
        return dlg;
    }

    QTemporaryDir dir;
};

// The press sends the broadcast and the answers come back later as X events, so the list of peers
// is polled, not read at once. Only b may join: a remembers b's window id, and c has to stay where
// it is.
TEST_F(ClockX11, GuestClocksAnswerTheBroadcastAndMoveAsAGroup) {
    auto a = Shown(true, QPoint(0, 0));
    auto b = Shown(true, QPoint(600, 100));
    auto c = Shown(false, QPoint(300, 500)); // not started with arguments: answers 0
    const unsigned long bId = b->windowHandle()->winId();

    QTest::mousePress(a.get(), Qt::LeftButton, Qt::NoModifier, QPoint(250, 210));
    ASSERT_TRUE(WaitFor([&] { return !a->Peers().Remembered().empty(); }));
    QTest::qWait(200); // any late answer from the window that must not join
    ASSERT_EQ(a->Peers().Remembered().size(), 1u);
    EXPECT_EQ(a->Peers().Remembered().front(), bId);

    const QPoint bBefore = b->pos();
    const QPoint cBefore = c->pos();
    // The pointer goes from (250, 210) to (290, 240), a step of (40, 30), and b must move by just
    // that much.
    QTest::mouseMove(a.get(), QPoint(290, 240));
    EXPECT_TRUE(WaitFor([&] { return b->pos() == bBefore + QPoint(40, 30); }))
        << b->pos().x() << "," << b->pos().y();
    QTest::qWait(200);
    EXPECT_EQ(c->pos(), cBefore);
    QTest::mouseRelease(a.get(), Qt::LeftButton, Qt::NoModifier, QPoint(290, 240));
}

// Shows a plain coloured window over exactly the given rectangle. Bypassing the window manager
// keeps it from being moved or framed, which would shift the points the tests look at. The colour
// is the one the pixel test expects.
QWidget* Patch(QWidget& patch, QRect where) {
    patch.setWindowFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    patch.setAutoFillBackground(true);
    QPalette pal;
    pal.setColor(QPalette::Window, QColor(10, 200, 30));
    patch.setPalette(pal);
    patch.setGeometry(where);
    patch.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&patch));
    return &patch;
}

// The second argument of HasWindowAt is the window to leave out. The clock covers (0, 0) to (499,
// 419) and the patch (600, 600) to (649, 649), so (250, 210) has a window only while the clock
// itself counts, as in the last check.
TEST_F(ClockX11, WindowBelowAClickIsFoundLeavingOutTheClock) {
    auto clock = Shown(false, QPoint(0, 0));
    QWidget patch;
    Patch(patch, QRect(600, 600, 50, 50));
    QTest::qWait(50);
    CX11Desktop desktop;
    const WId self = clock->windowHandle()->winId();
    EXPECT_TRUE(desktop.HasWindowAt(QPoint(620, 620), self));
    EXPECT_FALSE(desktop.HasWindowAt(QPoint(250, 210), self)) << "only the clock is there";
    EXPECT_FALSE(desktop.HasWindowAt(QPoint(1000, 900), self));
    EXPECT_TRUE(desktop.HasWindowAt(QPoint(250, 210), patch.windowHandle()->winId()));
}

TEST_F(ClockX11, ClockStaysOutOfTheTaskBar) {
    auto clock = Shown(false, QPoint(0, 0));
    void* display = x11::QtDisplay();
    EXPECT_TRUE(
        x11::HasNetWmState(display, clock->windowHandle()->winId(), "_NET_WM_STATE_SKIP_TASKBAR"));
    // "Always display on the top" gives the window a new native window.
    clock->OnCommand(ID_ON_TOP);
    // The window id has to be read again after this wait, since the id from before the command no
    // longer names the clock.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(clock.get()));
    EXPECT_TRUE(
        x11::HasNetWmState(display, clock->windowHandle()->winId(), "_NET_WM_STATE_SKIP_TASKBAR"));
}

// A window that rises when clicked, as a window manager raises the window it
// gives a click to.
class RisingWindow : public QWidget {
  public:
    RisingWindow() : QWidget(nullptr, Qt::FramelessWindowHint) {}
    int presses = 0;

  protected:
    // Counts the press so the test can tell that exactly one click arrived, then rises above the
    // clock, which is the situation the clock has to recover from.
    void mousePressEvent(QMouseEvent*) override {
        ++presses;
        raise();
    }
};

TEST_F(ClockX11, ClickPassedThroughATranslucentClockLeavesItOnTop) {
    pavix::XTestInjector injector;
    ASSERT_TRUE(injector.Open());
    pavix::SetInjector(&injector);
    RisingWindow below;
    below.setGeometry(0, 0, 600, 500);
    below.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&below));

    ClockSettings settings;
    settings.transparency = 200;
    settings.onTop = 1;
    CDlgTimer clock(settings);
    // The command flips the setting from 1 to 0. Without this, a topmost clock would stay above
    // the other window and the test would prove nothing.
    clock.OnCommand(ID_ON_TOP); // a clock not kept on top: only its own raise helps
    ASSERT_EQ(clock.OnTop(), 0);
    clock.move(0, 0);
    clock.ToggleClockWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&clock));
    void* display = x11::QtDisplay();
    // A larger index means higher on the screen. A window manager may put a window inside a frame
    // of its own, and the stacking list then holds the frame, so the top-level ancestor is looked
    // up first.
    auto stackIndex = [display](QWidget& w) {
        const auto order = x11::StackingOrder(display);
        const unsigned long top = x11::TopLevelAncestor(display, w.windowHandle()->winId());
        return std::find(order.begin(), order.end(), top) - order.begin();
    };
    ASSERT_GT(stackIndex(clock), stackIndex(below));

    const QPoint face(250, 210);
    // The QTest events below go straight to the clock, but an injected click lands wherever the
    // real pointer is, so the pointer must be over the face before the release passes the click
    // on.
    injector.SetCursorPos(face.x(), face.y());
    QTest::qWait(50);
    QTest::mousePress(&clock, Qt::LeftButton, Qt::NoModifier, face);
    QTest::mouseRelease(&clock, Qt::LeftButton, Qt::NoModifier, face);
    ASSERT_TRUE(WaitFor([&] { return below.presses == 1; })) << "the click went through";
    ASSERT_TRUE(WaitFor([&] { return clock.isVisible(); }));
    // Gives the raise of both windows time to reach the server before the final order is read.
    QTest::qWait(200);
    EXPECT_GT(stackIndex(clock), stackIndex(below)) << "the clock is not lost behind";
    pavix::SetInjector(nullptr);
}

TEST_F(ClockX11, ScreenPixelIsReadFromTheDisplay) {
    QWidget patch;
    Patch(patch, QRect(100, 100, 50, 50));
    QScreenPixelSource source;
    QRgb color = 0;
    EXPECT_TRUE(WaitFor([&] {
        // An exposed window may not have its colour on the screen yet, so the read is repeated.
        // The masks drop the alpha byte and leave only red, green and blue to compare.
        return source.PixelAt(QPoint(120, 120), &color) &&
               (color & 0xFFFFFF) == (qRgb(10, 200, 30) & 0xFFFFFF);
    })) << std::hex
        << color;
}

} // namespace
