// Bringing the overlay up through the program: by the tablet's hot key (the
// dispatcher's ToggleActive from the reading thread) and by ID_SHOW_OVERLAY
// from another program; its Video letter records through the controller.
#include "E2ETestSupport.h"

#include "platform/CommandIds.h"

#include <cstdint>

// Xlib last: its macros would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "E2ETestSupport.h" // its X helpers, now that Xlib is in

namespace {

using e2e::PavixRun;
using e2e::WaitFor;

class OverlayE2E : public e2e::DisplayTest {
  protected:
    void SetUp() override {
        DisplayTest::SetUp();
        if (IsSkipped())
            return;
        ASSERT_TRUE(m_run.Ready());
        // A calibrated pad: the program takes hot keys from that device only.
        e2e::WriteFile(m_run.Ini(), e2e::kCalibratedPadIni);
        ASSERT_TRUE(m_run.Start());
    }
    void TearDown() override {
        if (m_run.Running()) {
            EXPECT_EQ(m_run.Terminate(30000), 0);
        }
        if (m_display) // the work area a test set goes with it
            XDeleteProperty(m_display, DefaultRootWindow(m_display), WorkAreaAtom());
        DisplayTest::TearDown();
    }

    int Letter(char letter) {
        return m_run.HandOver({QStringLiteral("--overlay-letter"), QString(QChar(letter))});
    }
    // Recordings of either format (a new configuration records MP4).
    inline static const QStringList kRecordings{QStringLiteral("*.avi"), QStringLiteral("*.mp4")};
    // A recording has begun its file in Temp.
    bool RecordingInTemp() {
        const QDir temp(m_run.TempFolder());
        return WaitFor([&] { return !temp.entryList(kRecordings, QDir::Files).isEmpty(); }, 15000);
    }
    // Exactly one recording has reached CapMovie.
    bool OneFinalRecording() {
        const QDir final(m_run.CapMovieFolder());
        return WaitFor([&] { return final.entryList(kRecordings, QDir::Files).size() == 1; },
                       30000);
    }

    Atom WorkAreaAtom() { return XInternAtom(m_display, "_NET_WORKAREA", False); }
    // What a panel does: the desktop's work area shrinks.
    void SetWorkArea(long x, long y, long w, long h) {
        const long area[] = {x, y, w, h};
        XChangeProperty(m_display, DefaultRootWindow(m_display), WorkAreaAtom(), XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(area), 4);
        XFlush(m_display);
    }
    std::uint32_t ScreenPixel(int x, int y) {
        XImage* image =
            XGetImage(m_display, DefaultRootWindow(m_display), x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image)
            return 0;
        const auto pixel = static_cast<std::uint32_t>(XGetPixel(image, 0, 0) & 0xFFFFFF);
        XDestroyImage(image);
        return pixel;
    }

    // A viewable top-level window covering the whole screen: the overlay
    // (no panel here, so the work area is the screen).
    bool OverlayShown() { return OverlayShownAt(m_width, m_height); }
    bool OverlayShownAt(int width, int height) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        bool found = false;
        if (XQueryTree(m_display, DefaultRootWindow(m_display), &root, &parent, &children,
                       &count)) {
            for (unsigned i = 0; i < count && !found; ++i) {
                XWindowAttributes a;
                if (XGetWindowAttributes(m_display, children[i], &a) && a.map_state == IsViewable &&
                    a.width == width && a.height == height)
                    found = true;
            }
            XFree(children);
        }
        return found;
    }

    PavixRun m_run;
};

TEST_F(OverlayE2E, TabletHotKeyTogglesTheOverlay) {
    ASSERT_FALSE(OverlayShown());
    ASSERT_EQ(m_run.Sim("key 0x80001234 0x4002").rfind("ok", 0), 0u); // key 2: overlay on/off
    EXPECT_TRUE(WaitFor([this] { return OverlayShown(); }, 5000));
    ASSERT_EQ(m_run.Sim("key 0x80001234 0x4002").rfind("ok", 0), 0u);
    EXPECT_TRUE(WaitFor([this] { return !OverlayShown(); }, 5000));
    // Another device's keys do nothing.
    ASSERT_EQ(m_run.Sim("key 0x80005555 0x4002").rfind("ok", 0), 0u);
    QThread::msleep(500);
    EXPECT_FALSE(OverlayShown());
}

TEST_F(OverlayE2E, CommandBringsTheOverlayUpAndItsVideoLetterRecords) {
    ASSERT_EQ(
        m_run.HandOver({QStringLiteral("--command"), QString::number(pavix::ID_SHOW_OVERLAY)}), 0);
    EXPECT_TRUE(WaitFor([this] { return OverlayShown(); }, 5000));

    ASSERT_EQ(Letter('A'), 0);
    ASSERT_TRUE(RecordingInTemp());
    QThread::msleep(1500);
    ASSERT_EQ(Letter('A'), 0);
    EXPECT_TRUE(OneFinalRecording());
}

TEST_F(OverlayE2E, TheTabletsPageKeyTurnsTheWhiteboardsPage) {
    ASSERT_EQ(Letter('Q'), 0);
    ASSERT_TRUE(WaitFor([this] { return OverlayShown(); }, 5000));
    // The message window ("Page 2 of 2") is light blue in the screen's middle.
    const int x = m_width / 2 - 235, y = m_height / 2 + 95;
    ASSERT_TRUE(WaitFor([&] { return ScreenPixel(x, y) == 0xFFFFFFu; }, 5000));
    ASSERT_EQ(m_run.Sim("key 0x80001234 0x400B").rfind("ok", 0), 0u); // key 11: Page Down
    EXPECT_TRUE(WaitFor([&] { return ScreenPixel(x, y) == 0xD0F0FFu; }, 3000));
}

TEST_F(OverlayE2E, AShrinkingWorkAreaKeepsTheWhiteboardAndTheRecording) {
    ASSERT_EQ(Letter('Q'), 0);
    ASSERT_TRUE(WaitFor([this] { return OverlayShown(); }, 5000));
    EXPECT_TRUE(WaitFor([this] { return ScreenPixel(25, 25) == 0xFFFFFFu; }, 5000))
        << "the whiteboard's sheet";
    ASSERT_EQ(Letter('A'), 0);
    ASSERT_TRUE(RecordingInTemp());

    // A panel takes the bottom 40 pixels: the same whiteboard now ends above it.
    SetWorkArea(0, 0, m_width, m_height - 40);
    EXPECT_TRUE(WaitFor([this] { return OverlayShownAt(m_width, m_height - 40); }, 5000));
    QThread::msleep(500); // a new overlay would have taken its snapshot by now
    EXPECT_EQ(ScreenPixel(25, 25), 0xFFFFFFu) << "still the whiteboard, not a snapshot";

    // The recording that runs is the one the next press stops.
    QThread::msleep(1000);
    ASSERT_EQ(Letter('A'), 0);
    EXPECT_TRUE(OneFinalRecording());
}

} // namespace
