// The pen as the mouse through the whole program: pavix loads the stored
// touch pad calibration from config.ini, the simulated receiver plays a
// stroke and a tap, and this test's own X client sees the real pointer
// arrive where the integer mapping puts it and the button go down and up.
#include "E2ETestSupport.h"

#include "platform/MulDiv.h"
#include "platform/XTestInjector.h"
#include "pointer/CTouchPad.h"

// Xlib last: its macros would break the headers above.
#include <X11/Xlib.h>

#include "E2ETestSupport.h" // its X helpers, now that Xlib is in

#include <vector>

namespace {

using e2e::PavixRun;
using e2e::WaitFor;

constexpr std::uint32_t kPadId = 0x80001234;
const std::int32_t kPadX[4] = {1000, 9000, 1024, 1024};
const std::int32_t kPadY[4] = {1000, 7000, 7000, 1000};

QByteArray CalibratedIni() {
    QByteArray ini =
        "[Misc]\nDriverInstalled=1\n[Setting]\nTouchPadConfiged=1\nTouchPadID=80001234\n"
        "[TouchPadCfg_80001234]\n";
    for (int i = 0; i < 4; ++i)
        ini += "TouchPadX" + QByteArray::number(i) + "=" + QByteArray::number(kPadX[i]) +
               "\nTouchPadY" + QByteArray::number(i) + "=" + QByteArray::number(kPadY[i]) + "\n";
    return ini;
}

class PenE2E : public e2e::DisplayTest {
  protected:
    void SetUp() override {
        DisplayTest::SetUp();
        if (IsSkipped())
            return;
        OpenWatchWindow();

        ASSERT_TRUE(m_run.Ready());
        e2e::WriteFile(m_run.Ini(), CalibratedIni());
        ASSERT_TRUE(m_run.Start());
        // The same arithmetic the program uses, for the expected pixels.
        m_pad.SetScreenSize(m_width, m_height);
        m_pad.SetCalibration(kPadId, kPadX, kPadY);
    }
    void TearDown() override {
        if (m_run.Running()) {
            EXPECT_EQ(m_run.Terminate(), 0);
        }
        DisplayTest::TearDown();
    }

    // A window over the whole screen that reports the buttons to the test.
    void OpenWatchWindow() {
        XSetWindowAttributes attrs{};
        attrs.override_redirect = True;
        attrs.event_mask = ButtonPressMask | ButtonReleaseMask | StructureNotifyMask;
        m_window = XCreateWindow(m_display, DefaultRootWindow(m_display), 0, 0, m_width, m_height,
                                 0, CopyFromParent, InputOutput, CopyFromParent,
                                 CWOverrideRedirect | CWEventMask, &attrs);
        XMapRaised(m_display, m_window);
        XEvent e;
        do
            XNextEvent(m_display, &e);
        while (e.type != MapNotify);
        XSync(m_display, False);
    }

    QPoint Pointer() { return e2e::PointerPosition(m_display); }

    std::vector<XEvent> ButtonEvents(std::size_t count, int ms) {
        std::vector<XEvent> got;
        WaitFor(
            [&] {
                while (XPending(m_display)) {
                    XEvent e;
                    XNextEvent(m_display, &e);
                    if (e.type == ButtonPress || e.type == ButtonRelease)
                        got.push_back(e);
                }
                return got.size() >= count;
            },
            ms);
        return got;
    }

    // Samples past the dispatcher's pen-down debounce.
    void Pen(int x, int y, bool down, int samples = 1) {
        for (int i = 0; i < samples; ++i)
            ASSERT_EQ(m_run
                          .Sim("pad " + std::to_string(kPadId) + " " + std::to_string(x) + " " +
                               std::to_string(y) + (down ? " 1" : " 0"))
                          .rfind("ok", 0),
                      0u);
    }

    PavixRun m_run;
    pavix::CTouchPad m_pad;
    Window m_window = 0;
};

TEST_F(PenE2E, StrokeMovesThePointerAndATapClicks) {
    Pen(2000, 2000, true, 7);
    for (int x = 2000; x <= 6000; x += 500)
        Pen(x, 3000 + x / 4, true);
    // Placed at the mapped pixel, then moved by absolute units the X server
    // turns back into pixels.
    const pavix::MapPoint px = m_pad.MapToScreen(6000, 4500);
    const QPoint expected(
        pavix::XTestInjector::AbsoluteToPixel(pavix::MulDiv(px.x, 65535, m_width), m_width),
        pavix::XTestInjector::AbsoluteToPixel(pavix::MulDiv(px.y, 65535, m_height), m_height));
    EXPECT_TRUE(WaitFor([&] { return Pointer() == expected; }, 3000))
        << Pointer().x() << "," << Pointer().y() << " expected " << expected.x() << ","
        << expected.y();
    Pen(6000, 4500, false);

    QThread::msleep(600); // past the double-click window of anything before
    ButtonEvents(1000, 0);
    Pen(5000, 4000, true, 7);
    QThread::msleep(100);
    Pen(5000, 4000, false);
    const std::vector<XEvent> events = ButtonEvents(2, 3000);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].type, ButtonPress);
    EXPECT_EQ(events[1].type, ButtonRelease);
    EXPECT_EQ(events[0].xbutton.button, 1u);
    const pavix::MapPoint tap = m_pad.MapToScreen(5000, 4000);
    EXPECT_EQ(events[0].xbutton.x_root, tap.x);
    EXPECT_EQ(events[0].xbutton.y_root, tap.y);
}

// A drag (report flag bit 1) holds the left button; pavix ending on
// SIGTERM must not leave it down in the X server for every later client.
TEST_F(PenE2E, ButtonHeldByADragIsReleasedAtExit) {
    for (int i = 0; i < 9; ++i) // past the debounce, then the drag presses
        ASSERT_EQ(m_run.Sim("pad " + std::to_string(kPadId) + " 5000 4000 3").rfind("ok", 0), 0u);
    ASSERT_TRUE(WaitFor([&] { return (e2e::PointerButtons(m_display) & Button1Mask) != 0; }, 3000));
    EXPECT_EQ(m_run.Terminate(), 0);
    EXPECT_TRUE(WaitFor([&] { return (e2e::PointerButtons(m_display) & Button1Mask) == 0; }, 3000));
}

} // namespace
