// Live ink on a desktop of its own (a private Xvfb, with openbox and without
// a window manager), with and without a compositor (xcompmgr): with a stroke
// drawn, a window beneath that
// keeps changing shows its changes on the screen while the stroke stays; in
// the drawing state a click draws and never reaches the window below, in the
// pointing state (command 15, then F9 back) it does, and the window it
// raises stays below the ink.
#include "E2ETestSupport.h"

#include <QImage>
#include <QRect>
#include <QSize>

#include <optional>
#include <string>

// Last: it brings in Xlib.
#include "DesktopSession.h"

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using e2e::PavixRun;
using e2e::WaitFor;

constexpr QSize kScreen(1024, 768);
// The window beneath: its place on the screen, and the stroke across it.
constexpr QRect kBelow(100, 100, 500, 400);
constexpr int kStrokeY = 200, kStrokeLeft = 180, kStrokeRight = 520;
// Away from the stroke: where the window's changes are looked for and where
// the clicks go.
constexpr QPoint kProbe(350, 380);

bool Reddish(QRgb c) {
    return qRed(c) > 180 && qGreen(c) < 90 && qBlue(c) < 90;
}

enum class Desktop { Shaped, ShapedBare, WithCompositor };

class LiveInkE2E : public ::testing::TestWithParam<Desktop> {
  protected:
    void SetUp() override {
        if (!m_x.Start(kScreen, false, GetParam() == Desktop::ShapedBare))
            GTEST_SKIP() << m_x.Why();
        m_display = m_x.X();
        XSetErrorHandler(&e2e::IgnoreXErrors);
        if (Composited() && !StartCompositor())
            GTEST_SKIP() << m_why;
        OpenWindowBelow();
        m_pavix.UseDesktop(m_x.Environment());
        ASSERT_TRUE(m_pavix.Ready());
        e2e::WriteFile(m_pavix.Ini(),
                       "[Misc]\nDriverInstalled=1\n[Setting]\nInjector=xtest\nShowWelcome=0\n");
        ASSERT_TRUE(m_pavix.Start()) << "pavix does not start on this desktop";
        QThread::msleep(500); // the tool bar's first paint
    }
    void TearDown() override {
        if (m_pavix.Running())
            m_pavix.Process().kill();
        e2e::KillGroup(m_compositor);
    }
    static bool Composited() { return GetParam() == Desktop::WithCompositor; }

    bool StartCompositor() {
        if (!e2e::HaveProgram("xcompmgr")) {
            m_why = "xcompmgr is not installed (Debian: xcompmgr; scripts/packages.d)";
            return false;
        }
        m_compositor.setProcessEnvironment(m_x.Environment());
        m_compositor.setProcessChannelMode(QProcess::MergedChannels);
        m_compositor.setStandardOutputFile(m_x.Folder(QStringLiteral("xcompmgr.log")));
        e2e::StartGrouped(m_compositor, QStringLiteral("xcompmgr"), {});
        const Atom cm = XInternAtom(m_display, "_NET_WM_CM_S0", False);
        if (!WaitFor(
                [&] {
                    return XGetSelectionOwner(m_display, cm) != None ||
                           m_compositor.state() == QProcess::NotRunning;
                },
                10000) ||
            XGetSelectionOwner(m_display, cm) == None) {
            m_why = "xcompmgr does not start here: " +
                    e2e::ReadFile(m_x.Folder(QStringLiteral("xcompmgr.log"))).toStdString();
            return false;
        }
        return true;
    }

    // An ordinary window of another program, told of its clicks.
    void OpenWindowBelow() {
        const int screen = DefaultScreen(m_display);
        m_below =
            XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), kBelow.x(), kBelow.y(),
                                unsigned(kBelow.width()), unsigned(kBelow.height()), 0,
                                BlackPixel(m_display, screen), WhitePixel(m_display, screen));
        XSizeHints hints{};
        hints.flags = USPosition | PPosition;
        hints.x = kBelow.x();
        hints.y = kBelow.y();
        XSetWMNormalHints(m_display, m_below, &hints);
        XSelectInput(m_display, m_below, ButtonPressMask | StructureNotifyMask);
        XMapWindow(m_display, m_below);
        m_gc = XCreateGC(m_display, m_below, 0, nullptr);
        XSync(m_display, False);
        // Mapped again until it shows: openbox misses a map sent while it starts.
        ASSERT_TRUE(WaitFor([&] {
            XWindowAttributes a;
            if (XGetWindowAttributes(m_display, m_below, &a) && a.map_state == IsViewable)
                return true;
            XMapWindow(m_display, m_below);
            XSync(m_display, False);
            return false;
        }));
        QThread::msleep(300);
    }
    // The window beneath draws itself anew in one colour, as a playing
    // video would.
    void PaintBelow(unsigned long rgb) {
        XSetForeground(m_display, m_gc, rgb);
        XFillRectangle(m_display, m_below, m_gc, 0, 0, unsigned(kBelow.width()),
                       unsigned(kBelow.height()));
        XSync(m_display, False);
    }
    QRgb ScreenPixel(QPoint p) { return m_x.Screenshot().pixel(p); }

    int OverlayCommand(int n) {
        return m_pavix.HandOver({QStringLiteral("--overlay-command"), QString::number(n)});
    }
    void Stroke(int y) {
        XTestFakeMotionEvent(m_display, -1, kStrokeLeft, y, 0);
        XTestFakeButtonEvent(m_display, 1, True, 10);
        // At a hand's pace: each move's ink is on the screen before the next.
        for (int x = kStrokeLeft; x <= kStrokeRight; x += 15) {
            XTestFakeMotionEvent(m_display, -1, x, y, 0);
            XSync(m_display, False);
            QThread::msleep(25);
        }
        XTestFakeButtonEvent(m_display, 1, False, 10);
        XSync(m_display, False);
    }
    // A click at p; true when the window beneath was told of it.
    bool ClickReachesBelow(QPoint p) {
        XEvent ev;
        while (XCheckWindowEvent(m_display, m_below, ButtonPressMask, &ev)) {
        }
        XTestFakeMotionEvent(m_display, -1, p.x(), p.y(), 0);
        XTestFakeButtonEvent(m_display, 1, True, 10);
        XTestFakeButtonEvent(m_display, 1, False, 10);
        XSync(m_display, False);
        return WaitFor([&] { return XCheckWindowEvent(m_display, m_below, ButtonPressMask, &ev); },
                       1000);
    }
    void PressF9() {
        const KeyCode f9 = XKeysymToKeycode(m_display, XK_F9);
        XTestFakeKeyEvent(m_display, f9, True, 0);
        XTestFakeKeyEvent(m_display, f9, False, 10);
        XSync(m_display, False);
    }
    std::string Keep(const char* name) {
        const QString path = m_x.Folder(QLatin1String(name));
        m_x.Screenshot().save(path);
        m_x.KeepFolder();
        return path.toStdString();
    }
    // Live ink on with the red pen and one stroke across the window beneath.
    void InkAStroke() {
        ASSERT_EQ(OverlayCommand(14), 0);
        ASSERT_EQ(OverlayCommand(2), 0); // the red pen, live ink kept
        QThread::msleep(500);
        Stroke(kStrokeY);
        // All along: a shaped window's edges come and go under the pointer
        // as it writes, and must not end the stroke.
        ASSERT_TRUE(WaitFor(
            [&] {
                const QImage shot = m_x.Screenshot();
                for (int x : {kStrokeLeft + 20, 350, kStrokeRight - 20})
                    if (!Reddish(shot.pixel(x, kStrokeY)))
                        return false;
                return true;
            },
            5000))
            << "no whole stroke on the screen: " << Keep("no-stroke.png");
    }

    e2e::XDesktopSession m_x;
    Display* m_display = nullptr;
    QProcess m_compositor;
    std::string m_why;
    Window m_below = 0;
    GC m_gc = nullptr;
    PavixRun m_pavix;
};

TEST_P(LiveInkE2E, TheDesktopBeneathKeepsMovingAndTheStrokeStays) {
    InkAStroke();
    const QPoint probe = kProbe;
    // Successive frames of the window beneath reach the screen.
    const unsigned long frames[] = {0x2040C0, 0x20C040, 0xC0C020, 0x8020A0};
    for (unsigned long rgb : frames) {
        PaintBelow(rgb);
        EXPECT_TRUE(WaitFor([&] { return (ScreenPixel(probe) & 0xFFFFFFu) == rgb; }, 2000))
            << std::hex << "frame " << rgb
            << " not seen under live ink: " << Keep("frame-missed.png");
        EXPECT_TRUE(Reddish(ScreenPixel({350, kStrokeY})))
            << "the stroke went: " << Keep("stroke-gone.png");
    }
    if (!Composited())
        return;
    // The compositor goes: the overlay shapes itself to its ink instead of
    // covering the desktop with its transparent pixels, now black.
    e2e::KillGroup(m_compositor);
    QThread::msleep(500);
    PaintBelow(0x40A0A0);
    EXPECT_TRUE(WaitFor([&] { return (ScreenPixel(probe) & 0xFFFFFFu) == 0x40A0A0u; }, 3000))
        << "the desktop is hidden once the compositor went: " << Keep("no-compositor.png");
    EXPECT_TRUE(Reddish(ScreenPixel({350, kStrokeY})))
        << "the stroke went with the compositor: " << Keep("stroke-gone-too.png");
    EXPECT_FALSE(ClickReachesBelow(kProbe)) << "drawing lets clicks through without a compositor";
}

TEST_P(LiveInkE2E, ClicksReachTheWindowBelowOnlyWhilePointing) {
    InkAStroke();
    EXPECT_FALSE(ClickReachesBelow(kProbe)) << "a click went through while drawing";

    ASSERT_EQ(OverlayCommand(15), 0);
    QThread::msleep(300);
    EXPECT_TRUE(ClickReachesBelow(kProbe)) << "a click did not go through while pointing";
    EXPECT_TRUE(ClickReachesBelow({350, kStrokeY})) << "a click on the ink did not go through";
    EXPECT_TRUE(Reddish(ScreenPixel({350, kStrokeY}))) << "the ink went while pointing";

    PressF9(); // back to drawing, wherever the focus is
    QThread::msleep(300);
    EXPECT_FALSE(ClickReachesBelow(kProbe)) << "F9 did not bring drawing back";
    // And the pen writes again.
    Stroke(kProbe.y());
    EXPECT_TRUE(WaitFor([&] { return Reddish(ScreenPixel(kProbe)); }, 2000))
        << "no ink after F9: " << Keep("no-ink-after-f9.png");

    ASSERT_EQ(OverlayCommand(14), 0); // off: the ink goes with it
    EXPECT_TRUE(WaitFor([&] { return !Reddish(ScreenPixel({350, kStrokeY})); }, 3000));
    EXPECT_TRUE(ClickReachesBelow(kProbe));

    // Screen mode after live ink: a whole window that takes every click.
    ASSERT_EQ(OverlayCommand(2), 0);
    QThread::msleep(800);
    EXPECT_FALSE(ClickReachesBelow(kProbe)) << "screen mode after live ink lets clicks through";
}

INSTANTIATE_TEST_SUITE_P(Desktops, LiveInkE2E,
                         ::testing::Values(Desktop::Shaped, Desktop::ShapedBare,
                                           Desktop::WithCompositor),
                         [](const ::testing::TestParamInfo<Desktop>& info) {
                             return std::string(info.param == Desktop::Shaped ? "Shaped"
                                                : info.param == Desktop::ShapedBare
                                                    ? "ShapedBare"
                                                    : "WithCompositor");
                         });

} // namespace
