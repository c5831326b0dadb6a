#include "E2ETestSupport.h"

#include "support/FakeDispatchHost.h"

#include "SimControl.h"
#include "platform/HotPlug.h"
#include "platform/MulDiv.h"
#include "platform/XTestInjector.h"
#include "pointer/PointerScreen.h"
#include "receiver/CReceiverLink.h"
#include "receiver/CReportDispatcher.h"

#include <gtest/gtest.h>

// Xlib last: its macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include "E2ETestSupport.h" // its X helpers, now that Xlib is in

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>

namespace pavix {
namespace {
using namespace std::chrono_literals;
using pavix::test::FakeDispatchHost;

// A runtime folder of this process's own, set before the simulator starts.
struct PrivateRuntimeDir {
    PrivateRuntimeDir() {
        // mkdtemp replaces the X's in place, so the string then holds the real folder name; the
        // variable is set only if that worked.
        if (mkdtemp(dir.data()))
            setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    }
    ~PrivateRuntimeDir() { rmdir(dir.c_str()); }
    std::string dir = "/tmp/pavix-pointer-e2e-XXXXXX";
} g_runtimeDir;

constexpr std::uint32_t kPadId = 0x80001234;
constexpr std::uint32_t kBoardId = 0x00000042;

// ASSERT_EQ needs a function returning void and leaves only this one, so after a failed command
// the calling test still runs on.
void Sim(const std::string& line) {
    char reply[256];
    ASSERT_EQ(pavix_sim_command(line.c_str(), reply, sizeof reply), 1) << line << ": " << reply;
}

// No timer fires by itself here; the touch-frame test calls OnTimer by hand for the board poll.
class NoTimers final : public ITimerHost {
  public:
    void SetTimer(int, unsigned) override {}
    void KillTimer(int) override {}
};

// The link's owner as far as the touch frame goes: the board's requests,
// answers, track expiry and reset; nothing else is there.
class BoardOwner final : public NoReceiverLinkHost {
  public:
    explicit BoardOwner(CTouchBoard& board) : m_board(board) {}
    void FillBoardRequest(std::uint8_t request[6]) override {
        m_board.Decoder().RequestBytes(request);
    }
    bool BoardReplySeen() override { return m_board.Decoder().ReplySeen(); }
    bool BoardBaselineComplete() override { return m_board.Decoder().IsBaselineComplete(); }
    bool ExpireBoardTrack(std::uint32_t lastScan, std::uint32_t now) override {
        return m_board.Decoder().ExpireHistory(lastScan, now);
    }
    void ResetBoard() override { m_board.Reset(true); }

  private:
    CTouchBoard& m_board;
};

bool Eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 2000ms) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        // The deadline is looked at only after a failed try, so the condition is tested at least
        // once, and a slow one can run past the limit.
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

class PointerE2E : public e2e::DisplayTest {
  protected:
    void SetUp() override {
        DisplayTest::SetUp();
        // A skip in the base SetUp returns only from that function, so it is checked for here
        // before the display is used.
        if (IsSkipped())
            return;
        if (!m_injector.Open())
            GTEST_SKIP() << "the X server has no XTest";
        SetInjector(&m_injector);
        SetPointerScreenSize(m_width, m_height);

        const std::int32_t PX[4] = {1000, 9000, 1024, 1024}, PY[4] = {1000, 7000, 7000, 1000};
        m_host.pad.SetCalibration(kPadId, PX, PY);
        const std::int32_t BX[3] = {0, 2048, 4096}, BY[3] = {0, 1536, 3072};
        m_host.board.SetCalibration(kBoardId, BX, BY);

        Sim("reset");
        m_link = std::make_unique<CReceiverLink>(m_host.flags, m_dispatcher, m_timers, m_owner,
                                                 std::make_unique<ManualHotPlugSource>());
        ASSERT_EQ(m_link->OpenReceiverAtStart(), 1);
        ASSERT_EQ(m_link->StartReadingThread(), 1);
        OpenWatchWindow();
    }

    // Runs after a skipped SetUp too, when m_link may still be null. The reading thread stops
    // before the link goes, and the injector pointer is cleared before m_injector is destroyed
    // with the fixture.
    void TearDown() override {
        if (m_link)
            m_link->StopReadingThread();
        m_link.reset();
        SetInjector(nullptr);
        DisplayTest::TearDown();
    }

    // A window over the whole screen that reports buttons and keys to the test.
    void OpenWatchWindow() {
        XSetWindowAttributes attrs{};
        attrs.override_redirect = True;
        attrs.event_mask = ButtonPressMask | ButtonReleaseMask | KeyPressMask | KeyReleaseMask |
                           StructureNotifyMask;
        m_window = XCreateWindow(m_display, DefaultRootWindow(m_display), 0, 0, m_width, m_height,
                                 0, CopyFromParent, InputOutput, CopyFromParent,
                                 CWOverrideRedirect | CWEventMask, &attrs);
        XMapRaised(m_display, m_window);
        XEvent e;
        // X refuses the focus to a window that is not viewable, so MapNotify has to come first.
        // Key events go to the focus window, which the hot key test relies on.
        do
            XNextEvent(m_display, &e);
        while (e.type != MapNotify);
        XSetInputFocus(m_display, m_window, RevertToParent, CurrentTime);
        XSync(m_display, False);
    }

    CursorPoint Pointer() {
        const QPoint p = e2e::PointerPosition(m_display);
        return {p.x(), p.y()};
    }

    // Collects events of one type until count have come or the time is up.
    std::vector<XEvent> WaitFor(int type, std::size_t count, std::chrono::milliseconds limit) {
        // The list starts empty on each call and events of other types are dropped for good, so an
        // event counts in one call only. The queue is emptied before the count is checked, so more
        // than count can come back.
        std::vector<XEvent> got;
        Eventually(
            [&] {
                while (XPending(m_display)) {
                    XEvent e;
                    XNextEvent(m_display, &e);
                    if (e.type == type)
                        got.push_back(e);
                }
                return got.size() >= count;
            },
            limit);
        return got;
    }

    // Pen-down samples past the dispatcher's debounce of six.
    void PenDown(int x, int y, int samples = 7) {
        // Each pass sends one report, for example "pad 2147488308 5000 4000 1"; the last number is
        // 1 for pen down and 0 for pen up.
        for (int i = 0; i < samples; ++i)
            Sim("pad " + std::to_string(kPadId) + " " + std::to_string(x) + " " +
                std::to_string(y) + " 1");
    }
    void PenUp(int x, int y) {
        Sim("pad " + std::to_string(kPadId) + " " + std::to_string(x) + " " + std::to_string(y) +
            " 0");
    }
    void Tap(int x, int y) {
        PenDown(x, y);
        std::this_thread::sleep_for(100ms);
        PenUp(x, y);
    }

    Window m_window = 0;
    XTestInjector m_injector;
    FakeDispatchHost m_host;
    CReportDispatcher m_dispatcher{m_host};
    NoTimers m_timers;
    BoardOwner m_owner{m_host.board};
    // Declared last so that it is destroyed first, before the dispatcher, timers and owner it was
    // given.
    std::unique_ptr<CReceiverLink> m_link;
};

TEST_F(PointerE2E, StrokeMovesTheRealPointer) {
    PenDown(2000, 2000, 6);
    for (int x = 2000; x <= 6000; x += 500)
        PenDown(x, 3000 + x / 4, 1);
    // The cursor is placed at the mapped pixel, then the move record's
    // absolute units (pixel x 65535 / W) land where the injector puts them.
    const MapPoint px = m_host.pad.MapToScreen(6000, 4500);
    const CursorPoint p{XTestInjector::AbsoluteToPixel(MulDiv(px.x, 65535, m_width), m_width),
                        XTestInjector::AbsoluteToPixel(MulDiv(px.y, 65535, m_height), m_height)};
    EXPECT_TRUE(Eventually([&] { return Pointer() == p; }))
        << Pointer().x << "," << Pointer().y << " expected " << p.x << "," << p.y;
    PenUp(6000, 4500);
}

TEST_F(PointerE2E, TapClicksAndQuickSecondTapDoubleClicks) {
    Tap(5000, 4000);
    auto presses = WaitFor(ButtonPress, 1, 2000ms);
    ASSERT_EQ(presses.size(), 1u);
    EXPECT_EQ(presses[0].xbutton.button, 1u);
    const MapPoint p = m_host.pad.MapToScreen(5000, 4000);
    // The press is expected on the mapped pixel itself, without the conversion to absolute units
    // and back that the stroke test allows for.
    EXPECT_EQ(presses[0].xbutton.x_root, p.x);
    EXPECT_EQ(presses[0].xbutton.y_root, p.y);

    std::this_thread::sleep_for(300ms); // second pen-up about 400 ms after the first
    Tap(5000, 4000);
    // The first tap's press was taken by the earlier call, so both presses counted here belong to
    // the second tap.
    presses = WaitFor(ButtonPress, 2, 2000ms);
    EXPECT_EQ(presses.size(), 2u);
}

TEST_F(PointerE2E, LongStillPressRightClicks) {
    PenDown(5000, 4000);
    for (int i = 0; i < 56; ++i) { // 2.8 s
        std::this_thread::sleep_for(50ms);
        PenDown(5000, 4000, 1);
    }
    PenUp(5000, 4000);
    // Events from the whole hold are still queued, so a left press made during it would turn up
    // here and fail the checks.
    const auto presses = WaitFor(ButtonPress, 1, 2000ms);
    ASSERT_EQ(presses.size(), 1u);
    EXPECT_EQ(presses[0].xbutton.button, 3u);
}

TEST_F(PointerE2E, HotKeyPressesARealKey) {
    Sim("key " + std::to_string(kPadId) + " 0x4003"); // key 3: cursor up
    const auto keys = WaitFor(KeyPress, 1, 2000ms);
    ASSERT_EQ(keys.size(), 1u);
    // The event carries a keycode, which depends on the server's keyboard map, so the expected one
    // is looked up and not written as a number.
    EXPECT_EQ(keys[0].xkey.keycode, XKeysymToKeycode(m_display, XK_Up));
}

TEST_F(PointerE2E, TouchFrameScansDriveTheBoardPointer) {
    Sim("frame 9 30 30 20 60 80 60");
    Sim("devtype 5");
    // The 45 ms poll asks for the header, then the baseline.
    ASSERT_TRUE(Eventually(
        [&] {
            m_link->OnTimer(kTimerBoardPoll);
            std::this_thread::sleep_for(10ms);
            return m_host.board.Decoder().IsBaselineComplete();
        },
        3000ms));
    for (int seq = 1; seq <= 2; ++seq) {
        // The two lines of a round share one sequence number, and the round is sent twice.
        Sim("scan 9 60 " + std::to_string(seq) + " 55 200 10=10 11=0 12=10");
        Sim("scan 9 0 " + std::to_string(seq) + " 55 200 20=10 21=0 22=10");
    }
    // Shadows at x beam 10 and y beam 20 decode to (572, 1092).
    const MapPoint p = m_host.board.MapToScreen(572, 1092);
    EXPECT_TRUE(Eventually([&] {
        return Pointer() == CursorPoint{p.x, p.y};
    })) << Pointer().x
        << "," << Pointer().y << " expected " << p.x << "," << p.y;
    Sim("scan 9 60 3 55 200");
    Sim("scan 9 0 3 55 200"); // no shadow: pen up, the tip is released
    // Nothing has read the queue earlier in this test, so a release during the two rounds above
    // would count as well and break the total of one.
    EXPECT_EQ(WaitFor(ButtonRelease, 1, 2000ms).size(), 1u);
}

// Unplugged in the middle of a LeftCtrl touch: no pen-up will come, so the
// tip's press is released once the reading thread hears of the close.
TEST_F(PointerE2E, UnplugMidTouchReleasesTheTip) {
    m_host.board.SetLeftCtrl(true);
    Sim("board " + std::to_string(kBoardId) + " 2048 1536 1");
    ASSERT_TRUE(Eventually([&] { return (e2e::PointerButtons(m_display) & Button1Mask) != 0; }));
    Sim("unplug");
    m_link->OnDeviceChange({DBT_DEVICEREMOVECOMPLETE, true,
                            DeviceInterfaceName(kReceiverVendor, kReceiverProduct, "1-2")});
    EXPECT_TRUE(Eventually([&] { return (e2e::PointerButtons(m_display) & Button1Mask) == 0; }));
}

} // namespace
} // namespace pavix
