// What a new user meets first, through the whole program: Screen Calibration
// from another program's command, the taps from the simulated receiver, the
// record in config.ini and the very next stroke moving the real X pointer;
// the same for the touch board; and the tool bar clicked by real input.
#include "E2ETestSupport.h"

#include "platform/CommandIds.h"
#include "platform/MulDiv.h"
#include "platform/XTestInjector.h"
#include "pointer/CTouchBoard.h"
#include "pointer/CTouchPad.h"

#include <QSettings>

// Xlib last: its macros would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include "E2ETestSupport.h" // its X helpers, now that Xlib is in

#include <string>

namespace {

using e2e::PavixRun;
using e2e::WaitFor;

constexpr std::uint32_t kId = 0x80001234;

class ShellE2E : public e2e::DisplayTest {
  protected:
    void SetUp() override {
        DisplayTest::SetUp();
        if (IsSkipped())
            return;
        ASSERT_TRUE(m_run.Ready());
    }
    void TearDown() override {
        if (m_run.Running()) {
            EXPECT_EQ(m_run.Terminate(30000), 0);
        }
        DisplayTest::TearDown();
    }

    void Send(const std::string& kind, int x, int y, bool down) {
        const std::string line = kind + " " + std::to_string(kId) + " " + std::to_string(x) + " " +
                                 std::to_string(y) + (down ? " 1" : " 0");
        ASSERT_EQ(m_run.Sim(line).rfind("ok", 0), 0u) << line;
    }
    // One tap as a finger gives it: samples past the pen-down debounce, then up.
    void Tap(const std::string& kind, int x, int y) {
        for (int i = 0; i < 10; ++i)
            Send(kind, x, y, true);
        QThread::msleep(30);
        Send(kind, x, y, false);
    }

    QPoint Pointer() { return e2e::PointerPosition(m_display); }
    // Where the program's move by absolute units lands.
    QPoint Landing(int px, int py) const {
        return {
            pavix::XTestInjector::AbsoluteToPixel(pavix::MulDiv(px, 65535, m_width), m_width),
            pavix::XTestInjector::AbsoluteToPixel(pavix::MulDiv(py, 65535, m_height), m_height)};
    }
    QString Ini(const QString& key) {
        QSettings ini(m_run.Ini(), QSettings::IniFormat);
        return ini.value(key).toString();
    }
    // A viewable top-level window of this size at this place, or 0.
    Window FindWindow(int x, int y, int w, int h) {
        Window root = 0, parent = 0, *children = nullptr, found = 0;
        unsigned count = 0;
        if (XQueryTree(m_display, DefaultRootWindow(m_display), &root, &parent, &children,
                       &count)) {
            for (unsigned i = 0; i < count && !found; ++i) {
                XWindowAttributes a;
                if (XGetWindowAttributes(m_display, children[i], &a) && a.map_state == IsViewable &&
                    a.x == x && a.y == y && a.width == w && a.height == h)
                    found = children[i];
            }
            XFree(children);
        }
        return found;
    }
    unsigned long PixelAt(int x, int y) {
        XImage* image =
            XGetImage(m_display, DefaultRootWindow(m_display), x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image)
            return 0xDEADBEEF;
        const unsigned long p = XGetPixel(image, 0, 0) & 0xFFFFFF;
        XDestroyImage(image);
        return p;
    }
    void Click(int x, int y) {
        XTestFakeMotionEvent(m_display, DefaultScreen(m_display), x, y, 0);
        XTestFakeButtonEvent(m_display, 1, True, 0);
        XTestFakeButtonEvent(m_display, 1, False, 0);
        XSync(m_display, False);
    }

    PavixRun m_run;
};

TEST_F(ShellE2E, ScreenCalibrationByFourTapsDrivesThePointerAtOnce) {
    ASSERT_TRUE(m_run.Start());
    ASSERT_EQ(m_run.HandOver(
                  {QStringLiteral("--command"), QString::number(pavix::ID_SCREEN_CALIBRATION)}),
              0);
    // The dialog is up once its client has registered with the broadcast.
    QThread::msleep(1500);
    const int corners[4][2] = {{1000, 1000}, {1000, 7000}, {9000, 7000}, {9000, 1000}};
    for (int i = 0; i < 4; ++i) {
        Tap("pad", corners[i][0], corners[i][1]);
        if (i < 3)
            QThread::msleep(2200); // each corner is taken 2 s after the one before
    }
    // Each key is its own write: the record is complete once its last key is in.
    ASSERT_TRUE(WaitFor([&] { return Ini("TouchPadCfg_80001234/TouchPadY3") == "1000"; }, 5000))
        << e2e::ReadFile(m_run.Ini()).toStdString();
    EXPECT_EQ(Ini("Setting/TouchPadConfiged"), "1");
    EXPECT_EQ(Ini("Setting/TouchPadID"), "80001234");
    const char* expected[8][2] = {{"TouchPadX0", "1000"}, {"TouchPadX1", "9000"},
                                  {"TouchPadX2", "1024"}, {"TouchPadX3", "1024"},
                                  {"TouchPadY0", "1000"}, {"TouchPadY1", "7000"},
                                  {"TouchPadY2", "7000"}, {"TouchPadY3", "1000"}};
    for (const auto& [key, value] : expected)
        EXPECT_EQ(Ini(QStringLiteral("TouchPadCfg_80001234/") + key), value) << key;

    // No restart: the next stroke moves the real pointer.
    pavix::CTouchPad pad;
    const std::int32_t x[4] = {1000, 9000, 1024, 1024}, y[4] = {1000, 7000, 7000, 1000};
    pad.SetScreenSize(m_width, m_height);
    pad.SetCalibration(kId, x, y);
    const pavix::MapPoint at = pad.MapToScreen(6000, 4000);
    const QPoint want = Landing(at.x, at.y);
    // The record is on disk a moment before the dialog lets go of the pen: on
    // a busy machine the first stroke may still be the dialog's, so a user's
    // next stroke is what must move the pointer.
    bool landed = false;
    for (int stroke = 0; stroke < 3 && !landed; ++stroke) {
        for (int i = 0; i < 8; ++i)
            Send("pad", 3000, 2500, true);
        for (int px = 3000; px <= 6000; px += 500)
            Send("pad", px, 4000, true);
        landed = WaitFor([&] { return Pointer() == want; }, 4000);
    }
    EXPECT_TRUE(landed) << Pointer().x() << "," << Pointer().y() << " expected " << want.x() << ","
                        << want.y();
    Send("pad", 6000, 4000, false);
}

TEST_F(ShellE2E, BoardCalibrationByNineTaps) {
    ASSERT_TRUE(m_run.Start());
    ASSERT_EQ(
        m_run.HandOver({QStringLiteral("--command"), QString::number(pavix::ID_BOARD_CALIBRATION)}),
        0);
    QThread::msleep(1500);
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) {
            Tap("board", 1000 + 4000 * col, 1000 + 3000 * row);
            QThread::msleep(100);
        }
    ASSERT_TRUE(WaitFor([&] { return Ini("TouchBoardCfg_80001234/TouchBoardY2") == "7750"; }, 5000))
        << e2e::ReadFile(m_run.Ini()).toStdString();
    EXPECT_EQ(Ini("Setting/TouchBoardConfiged"), "1");
    // Columns 1000, 5000, 9000 and rows 1000, 4000, 7000, pushed out to the edges.
    EXPECT_EQ(Ini("TouchBoardCfg_80001234/TouchBoardX0"), "0");
    EXPECT_EQ(Ini("TouchBoardCfg_80001234/TouchBoardX1"), "5000");
    EXPECT_EQ(Ini("TouchBoardCfg_80001234/TouchBoardX2"), "10000");
    EXPECT_EQ(Ini("TouchBoardCfg_80001234/TouchBoardY0"), "250");
    EXPECT_EQ(Ini("TouchBoardCfg_80001234/TouchBoardY1"), "4000");
    EXPECT_EQ(Ini("TouchBoardCfg_80001234/TouchBoardY2"), "7750");

    pavix::CTouchBoard board;
    const std::int32_t x[3] = {0, 5000, 10000}, y[3] = {250, 4000, 7750};
    board.SetScreenSize(m_width, m_height);
    board.SetCalibration(kId, x, y);
    for (int px = 3000; px <= 7000; px += 500)
        Send("board", px, 5000, true);
    const pavix::MapPoint at = board.MapToScreen(7000, 5000);
    const QPoint want = Landing(at.x, at.y);
    EXPECT_TRUE(WaitFor([&] { return Pointer() == want; }, 3000))
        << Pointer().x() << "," << Pointer().y() << " expected " << want.x() << "," << want.y();
    Send("board", 7000, 5000, false);
}

TEST_F(ShellE2E, ToolBarClickedByRealInputSwitchesTheOverlay) {
    ASSERT_TRUE(m_run.Start());
    // Docked at the right edge, 26 below the top of the work area (here the screen).
    const int left = m_width - 54, top = 26;
    ASSERT_TRUE(WaitFor([&] { return FindWindow(left, top, 54, 738) != 0; }, 5000));
    Click(left + 28, top + 44 + 25); // Whiteboard
    ASSERT_TRUE(WaitFor([&] { return PixelAt(10, 10) == 0xFFFFFF; }, 5000))
        << std::hex << PixelAt(10, 10);
    // The tool bar stays above the overlay; Blank screen turns the sheet black.
    ASSERT_NE(FindWindow(left, top, 54, 738), 0u);
    Click(left + 28, top + 408 + 25);
    EXPECT_TRUE(WaitFor([&] { return PixelAt(10, 10) == 0x000000; }, 5000))
        << std::hex << PixelAt(10, 10);
}

} // namespace
