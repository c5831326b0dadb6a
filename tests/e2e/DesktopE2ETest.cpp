// The program on real desktops: openbox without a panel (a frameless window
// the size of the monitor goes into its full-screen layer), openbox with a
// tint2 panel, and a headless sway with XWayland (override-redirect windows
// stack in the order they are mapped), each at 1280 x 720 and 1920 x 1080.
// While the overlay is up the tool bar, a dialog, a message box, the clock
// and the message window are above it, seen in the screen's pixels and, where
// the window manager keeps the X stacking, in the stacking too; no window of
// the program has a task bar entry. A desktop that cannot run here skips with
// the reason.
#include "E2ETestSupport.h"

#include "platform/CommandIds.h"

#include <QImage>
#include <QRect>
#include <QRegion>
#include <QSize>

#include <algorithm>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

// Last: it brings in Xlib.
#include "DesktopSession.h"

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

// Test names and failures show sizes as such.
void PrintTo(const QSize& size, std::ostream* os) {
    *os << size.width() << " x " << size.height();
}

namespace {

using e2e::PavixRun;
using e2e::WaitFor;
using e2e::XWin;

enum class Desktop { Openbox, OpenboxTint2, Sway };

using e2e::ColourShare;

// The desktop, the screen's size and its scale: the program's
// (QT_SCALE_FACTOR) on X11, the output's under sway, where XWayland's screen
// is then the size divided by the scale.
using DesktopParam = std::tuple<Desktop, QSize, int>;

class DesktopE2E : public ::testing::TestWithParam<DesktopParam> {
  protected:
    void SetUp() override {
        const auto [desktop, size, scale] = GetParam();
        m_size = desktop == Desktop::Sway ? size / scale : size;
        QProcessEnvironment env;
        if (desktop == Desktop::Sway) {
            m_sway.emplace();
            if (!m_sway->Start(size, scale))
                GTEST_SKIP() << m_sway->Why();
            env = m_sway->Environment();
            m_display = XOpenDisplay(m_sway->XDisplay().toLocal8Bit().constData());
            ASSERT_NE(m_display, nullptr) << "XWayland does not let the test in";
            m_ownDisplay = true;
        } else {
            m_x.emplace();
            if (!m_x->Start(size, desktop == Desktop::OpenboxTint2))
                GTEST_SKIP() << m_x->Why();
            env = m_x->Environment();
            m_display = m_x->X();
        }
        XSetErrorHandler(&e2e::IgnoreXErrors);
        if (scale != 1 && desktop != Desktop::Sway)
            env.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::number(scale));
        m_desktop = Screenshot();
        ASSERT_FALSE(m_desktop.isNull()) << "no screenshot of this desktop";
        // The pointer away from the bar: a button under it would change its look.
        XTestFakeMotionEvent(m_display, -1, 5, m_size.height() / 2, CurrentTime);
        XSync(m_display, False);

        m_pavix.UseDesktop(env);
        ASSERT_TRUE(m_pavix.Ready());
        // XTest, so that no advice about uinput opens over the windows looked
        // at, and no first-run guide either.
        e2e::WriteFile(m_pavix.Ini(),
                       "[Misc]\nDriverInstalled=1\n[Setting]\nInjector=xtest\nShowWelcome=0\n");
        ASSERT_TRUE(m_pavix.Start()) << "pavix does not start on this desktop";
        ASSERT_TRUE(WaitFor([this] { return Bar().id != 0; }, 10000)) << "no tool bar shows";
        QThread::msleep(300); // its first paint
    }

    void TearDown() override {
        if (m_pavix.Running())
            m_pavix.Process().kill();
        if (m_display && m_ownDisplay)
            XCloseDisplay(m_display);
    }

    bool KeepsXStacking() const { return m_x.has_value(); }

    QImage Screenshot() { return m_x ? m_x->Screenshot() : m_sway->Screenshot(); }

    // A screenshot kept beside the test's folder, named in the failure.
    std::string Keep(const QImage& shot, const char* name) {
        const QString path =
            m_x ? m_x->Folder(QLatin1String(name)) : m_sway->Folder(QLatin1String(name));
        shot.save(path);
        if (m_x)
            m_x->KeepFolder();
        else
            m_sway->KeepFolder();
        return path.toStdString();
    }

    int Letter(const char* letter) {
        return m_pavix.HandOver({QStringLiteral("--overlay-letter"), QLatin1String(letter)});
    }
    int Command(unsigned id) {
        return m_pavix.HandOver({QStringLiteral("--command"), QString::number(id)});
    }

    // Viewable windows of the program, top-level or just below a frame.
    std::vector<XWin> PavixWindows() {
        return e2e::WindowsOf(m_display, static_cast<unsigned long>(m_pavix.Process().processId()));
    }

    // The program's windows once none has come or gone for half a second
    // (a session may open a message box at start).
    std::vector<XWin> SettledWindows() {
        std::vector<XWin> last = PavixWindows();
        for (int still = 0, i = 0; still < 3 && i < 50; ++i) {
            QThread::msleep(200);
            std::vector<XWin> now = PavixWindows();
            still = now == last ? still + 1 : 0;
            last = std::move(now);
        }
        return last;
    }

    // The tall, narrow strip at the screen's right edge.
    XWin Bar() {
        for (const XWin& w : PavixWindows())
            if (w.rect.height() > 3 * w.rect.width() && w.rect.right() >= m_size.width() - 2)
                return w;
        return {};
    }
    // The largest part of the bar that no other small window of ours (a
    // message panel on a small screen, say) lies over, less its edges.
    QRect UncoveredBarPart(const XWin& bar) {
        QRegion free(bar.rect & QRect(QPoint(0, 0), m_size));
        const XWin overlay = Overlay();
        for (const XWin& w : PavixWindows())
            if (w.id != bar.id && w.id != overlay.id)
                free -= w.rect;
        QRect largest;
        for (const QRect& r : free)
            if (r.width() * r.height() > largest.width() * largest.height())
                largest = r;
        // A scaled output filters the bar's edges with what lies beside it.
        return largest.adjusted(2, 2, -2, -2);
    }
    // The window as wide as the screen, nearly as tall.
    XWin Overlay() {
        for (const XWin& w : PavixWindows())
            if (w.rect.width() == m_size.width() && w.rect.height() >= m_size.height() - 60)
                return w;
        return {};
    }
    std::string Title(Window w) {
        char* title = nullptr;
        std::string out;
        if (XFetchName(m_display, w, &title) && title)
            out = title;
        if (title)
            XFree(title);
        return out;
    }
    // A window of the program (named so, if a name is given) that was not there before.
    XWin NewWindow(const std::vector<XWin>& before, const char* name = nullptr) {
        for (const XWin& w : PavixWindows()) {
            if (std::find(before.begin(), before.end(), w) != before.end())
                continue;
            if (!name || QString::fromStdString(Title(w.id)).trimmed() == QLatin1String(name))
                return w;
        }
        return {};
    }

    // Whether the window is the uppermost viewable one at the point.
    bool OnTopAt(const XWin& w, QPoint p) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(m_display, DefaultRootWindow(m_display), &root, &parent, &children, &count))
            return false;
        Window top = 0;
        for (unsigned i = count; i-- > 0 && !top;) {
            XWindowAttributes a;
            if (XGetWindowAttributes(m_display, children[i], &a) && a.map_state == IsViewable &&
                QRect(a.x, a.y, a.width, a.height).contains(p))
                top = children[i];
        }
        if (children)
            XFree(children);
        return top != 0 && top == e2e::TopLevelOf(m_display, w.id);
    }
    // The window manager's stacking, bottom first.
    std::vector<unsigned long> Stacking() {
        return e2e::WindowProperty(m_display, DefaultRootWindow(m_display),
                                   "_NET_CLIENT_LIST_STACKING", XA_WINDOW);
    }

    // The overlay's own picture reaches the screen: the left edge, where no
    // window of ours lies, is mostly of the colour.
    ::testing::AssertionResult OverlayDrawn(QRgb colour) {
        const QRect edge(0, m_size.height() / 4, 30, m_size.height() / 2);
        QImage shot;
        if (WaitFor(
                [&] {
                    shot = Screenshot();
                    return ColourShare(shot, edge, colour) > 0.6;
                },
                5000))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "the overlay never shows on the screen; saved as " << Keep(shot, "none.png");
    }

    // The window is seen above the overlay. Where the X stacking is kept, it
    // is on top there and its pixels are not the whiteboard's white; under
    // XWayland the screen shows the window's own picture where it lies.
    // find tells where the window is now: one mapped again may have moved,
    // or have become a new X window.
    ::testing::AssertionResult SeenOverWhiteboard(const std::function<XWin()>& find,
                                                  const char* what) {
        QImage shot;
        const bool seen = WaitFor(
            [&] {
                const XWin w = find();
                if (!w.id)
                    return false;
                const QRect inner = w.rect.adjusted(4, 4, -4, -4);
                shot = Screenshot();
                if (KeepsXStacking())
                    return ColourShare(shot, inner, 0xFFFFFFFFu) < 0.5 &&
                           OnTopAt(w, w.rect.center());
                const QImage own = e2e::OwnPicture(m_display, w);
                return !own.isNull() && e2e::SameShare(shot.copy(w.rect), own, own.rect()) > 0.9;
            },
            5000);
        if (seen)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << what << " is hidden under the overlay; saved as " << Keep(shot, "hidden.png");
    }

    void DoubleClick(QPoint p) {
        XTestFakeMotionEvent(m_display, -1, p.x(), p.y(), CurrentTime);
        for (int i = 0; i < 2; ++i) {
            XTestFakeButtonEvent(m_display, 1, True, CurrentTime);
            XTestFakeButtonEvent(m_display, 1, False, CurrentTime);
        }
        XSync(m_display, False);
    }

    QSize m_size;
    std::optional<e2e::XDesktopSession> m_x;
    std::optional<e2e::SwaySession> m_sway;
    Display* m_display = nullptr;
    bool m_ownDisplay = false;
    QImage m_desktop; // before the program started
    PavixRun m_pavix; // last: it ends before its desktop
};

TEST_P(DesktopE2E, ToolBarStaysAboveTheOverlayInEveryMode) {
    const XWin bar = Bar();
    const QRect shown = bar.rect & QRect(QPoint(0, 0), m_size);
    const QImage before = Screenshot();
    // Each letter turns its mode on from off and off again. Sway here has no
    // portal, so screen mode takes no snapshot and rightly stays off.
    std::vector<const char*> letters = {"Q", "I"};
    if (!m_sway)
        letters.insert(letters.begin(), "R");
    for (const char* letter : letters) {
        SCOPED_TRACE(std::string("mode of letter ") + letter);
        ASSERT_EQ(Letter(letter), 0);
        ASSERT_TRUE(WaitFor([this] { return Overlay().id != 0; }, 5000)) << "no overlay shows";
        // The whiteboard is white, the blank screen black; screen mode shows the desktop.
        if (letter[0] == 'Q') {
            ASSERT_TRUE(OverlayDrawn(0xFFFFFFFFu));
        } else if (letter[0] == 'I') {
            ASSERT_TRUE(OverlayDrawn(0xFF000000u));
        }
        const XWin overlay = Overlay();
        QImage shot;
        const bool above = WaitFor(
            [&] {
                shot = Screenshot();
                const QRect part = UncoveredBarPart(bar);
                if (part.width() < shown.width() / 2 || e2e::SameShare(before, shot, part) < 0.98)
                    return false;
                if (!KeepsXStacking())
                    return true;
                const std::vector<unsigned long> order = Stacking();
                const auto b = std::find(order.begin(), order.end(), bar.id);
                const auto o = std::find(order.begin(), order.end(), overlay.id);
                return b != order.end() && o != order.end() && b > o &&
                       OnTopAt(bar, shown.center());
            },
            5000);
        EXPECT_TRUE(above) << "the tool bar is not above the overlay; saved as "
                           << Keep(shot, "bar-hidden.png");
        if (letter[0] == 'R' && KeepsXStacking()) {
            // In screen mode the snapshot shows the bar anyway: a double
            // click on its strip (above the buttons) must reach it and turn
            // the overlay off.
            DoubleClick({shown.center().x(), shown.top() + 10});
            EXPECT_TRUE(WaitFor([this] { return Overlay().id == 0; }, 5000))
                << "a double click on the tool bar landed on the overlay";
        }
        if (Overlay().id != 0) {
            ASSERT_EQ(Letter(letter), 0);
        }
        ASSERT_TRUE(WaitFor([this] { return Overlay().id == 0; }, 5000))
            << "the overlay stays; saved as " << Keep(Screenshot(), "overlay-stays.png");
    }
}

TEST_P(DesktopE2E, DialogsAndMessageBoxesAreSeenOverTheOverlay) {
    // A dialog already open when the overlay comes up...
    std::vector<XWin> known = SettledWindows();
    ASSERT_EQ(Command(pavix::ID_RECORDING_SETTINGS), 0);
    ASSERT_TRUE(WaitFor([&] { return NewWindow(known, "Video Options").id != 0; }))
        << "the recording settings never open";
    // The whiteboard: it needs no snapshot, so no message that a Wayland
    // session cannot take one comes over the windows looked at.
    ASSERT_EQ(Letter("Q"), 0);
    ASSERT_TRUE(WaitFor([this] { return Overlay().id != 0; }, 5000));
    ASSERT_TRUE(OverlayDrawn(0xFFFFFFFFu));
    EXPECT_TRUE(SeenOverWhiteboard([&] { return NewWindow(known, "Video Options"); },
                                   "the recording settings opened before"));

    // ...and a message box opened while it is up.
    known = SettledWindows();
    ASSERT_EQ(Command(pavix::ID_APP_EXIT), 0); // asks first
    ASSERT_TRUE(WaitFor([&] { return NewWindow(known).id != 0; }))
        << "the exit question never shows";
    EXPECT_TRUE(SeenOverWhiteboard([&] { return NewWindow(known); }, "the exit question"));
}

TEST_P(DesktopE2E, NoWindowOfTheProgramHasATaskBarEntry) {
    ASSERT_EQ(Letter("Q"), 0);
    ASSERT_TRUE(WaitFor([this] { return Overlay().id != 0; }, 5000));
    std::vector<XWin> known = SettledWindows();
    ASSERT_EQ(Letter("P"), 0);
    XWin clock;
    ASSERT_TRUE(WaitFor([&] {
        return (clock = NewWindow(known, "[ Clock|Counter|Timer ]")).id != 0;
    })) << "the clock never shows";
    known.push_back(clock);
    // The window manager may take a moment with a window shown again at once.
    const auto skipped = [this](Window w, int ms) {
        return WaitFor(
            [&] {
                return e2e::HasNetWmState(m_display, w, "_NET_WM_STATE_SKIP_TASKBAR") &&
                       e2e::HasNetWmState(m_display, w, "_NET_WM_STATE_SKIP_PAGER");
            },
            ms);
    };
    for (const XWin& w : {Overlay(), Bar(), clock})
        EXPECT_TRUE(skipped(w.id, 3000))
            << "\"" << Title(w.id) << "\" " << w.rect.width() << " x " << w.rect.height();
    if (KeepsXStacking()) {
        EXPECT_TRUE(WaitFor([&] { return OnTopAt(clock, clock.rect.center()); }, 5000))
            << "the clock is under the overlay";
        // The whiteboard's next page says so in the message window, for a second.
        XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, XK_Next), True, CurrentTime);
        XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, XK_Next), False, CurrentTime);
        XSync(m_display, False);
        XWin message;
        ASSERT_TRUE(WaitFor([&] { return (message = NewWindow(known)).id != 0; }, 5000))
            << "the page message never shows";
        EXPECT_TRUE(skipped(message.id, 800)) << "the message window";
        EXPECT_TRUE(WaitFor([&] { return OnTopAt(message, message.rect.center()); }, 800))
            << "the message window is under the overlay";
    }
    // Whatever else the window manager lists of ours stays off task bars too,
    // but for dialogs and message boxes (a session may open one at start), which
    // keep their entries so that they can be found.
    const auto pid = static_cast<unsigned long>(m_pavix.Process().processId());
    const Atom dialogType = XInternAtom(m_display, "_NET_WM_WINDOW_TYPE_DIALOG", False);
    for (unsigned long w : e2e::WindowProperty(m_display, DefaultRootWindow(m_display),
                                               "_NET_CLIENT_LIST", XA_WINDOW)) {
        const std::vector<unsigned long> owner =
            e2e::WindowProperty(m_display, w, "_NET_WM_PID", XA_CARDINAL);
        const std::vector<unsigned long> type =
            e2e::WindowProperty(m_display, w, "_NET_WM_WINDOW_TYPE", XA_ATOM);
        const bool dialog = !type.empty() && type[0] == dialogType;
        if (!owner.empty() && owner[0] == pid && !dialog) {
            EXPECT_TRUE(skipped(w, 3000)) << "\"" << Title(w) << "\"";
        }
    }

    if (!m_x || m_x->PanelRect().isEmpty())
        return;
    // The panel's task bar is as empty as before the program started...
    // (With the clock put away and left of the tool bar: both may reach over it.)
    ASSERT_EQ(Letter("P"), 0);
    ASSERT_TRUE(WaitFor([&] {
        const std::vector<XWin> now = PavixWindows();
        return std::find(now.begin(), now.end(), clock) == now.end();
    }));
    QRect panel = m_x->PanelRect();
    panel.setRight(std::min(panel.right(), Bar().rect.left() - 1));
    QImage shot = Screenshot();
    EXPECT_GE(e2e::SameShare(m_desktop, shot, panel), 0.99)
        << "the panel lists a window of the program; saved as " << Keep(shot, "panel.png");
    // ...and would list a plain window, so the comparison can fail.
    const Window plain = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 100, 100, 200,
                                             100, 0, 0, 0xFFFFFF);
    XStoreName(m_display, plain, "plain window");
    XMapWindow(m_display, plain);
    XSync(m_display, False);
    EXPECT_TRUE(
        WaitFor([&] { return e2e::SameShare(m_desktop, Screenshot(), panel) < 0.99; }, 5000))
        << "tint2 lists no plain window either: the check above proves nothing";
    XDestroyWindow(m_display, plain);
}

void PrintTo(Desktop desktop, std::ostream* os) {
    *os << (desktop == Desktop::Openbox        ? "openbox"
            : desktop == Desktop::OpenboxTint2 ? "openbox with tint2"
                                               : "sway with XWayland");
}

std::string DesktopName(const ::testing::TestParamInfo<DesktopParam>& info) {
    const auto [desktop, size, scale] = info.param;
    const char* name = desktop == Desktop::Openbox        ? "Openbox"
                       : desktop == Desktop::OpenboxTint2 ? "OpenboxTint2"
                                                          : "Sway";
    return std::string(name) + "_" + std::to_string(size.width()) + "x" +
           std::to_string(size.height()) + (scale == 1 ? "" : "_Scale" + std::to_string(scale));
}

const auto kSizes = ::testing::Values(QSize(1280, 720), QSize(1920, 1080));

INSTANTIATE_TEST_SUITE_P(RealDesktops, DesktopE2E,
                         ::testing::Combine(::testing::Values(Desktop::Openbox,
                                                              Desktop::OpenboxTint2, Desktop::Sway),
                                            kSizes, ::testing::Values(1)),
                         DesktopName);

// At 200 %: the program scaled on X11 (the tool bar and dialogs then fit by
// their own rules), the output scaled under sway (XWayland's screen is half
// the size: 640 x 360 on a 1280 x 720 output, where the bar must fold).
INSTANTIATE_TEST_SUITE_P(ScaledDesktops, DesktopE2E,
                         ::testing::Combine(::testing::Values(Desktop::Openbox,
                                                              Desktop::OpenboxTint2, Desktop::Sway),
                                            kSizes, ::testing::Values(2)),
                         DesktopName);

} // namespace
