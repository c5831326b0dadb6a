// The program in a Wayland session: a headless sway with XWayland, a
// fullscreen native Wayland window of a known colour, and the overlay
// (blank screen, all black) brought up above it, seen on the compositor's
// own screenshot (grim); a message box of the program above that window
// too; live ink over that window, its ink on the screen and no input taken
// while pointing. Skips with the reason where sway, XWayland, Qt's
// Wayland plugin or the screenshot cannot be had here.
#include "E2ETestSupport.h"

#include "platform/CommandIds.h"

#include <QColor>
#include <QDateTime>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRasterWindow>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <sys/stat.h>

// Last: it brings in Xlib.
#include "DesktopSession.h"

#include <X11/extensions/XTest.h>
#include <X11/extensions/shape.h>

namespace {

using e2e::KillGroup;
using e2e::PavixRun;
using e2e::StartGrouped;
using e2e::WaitFor;

constexpr QRgb kClientColour = 0xFF20C040u;
constexpr char kClientVar[] = "PAVIX_E2E_WAYLAND_CLIENT";

// The fullscreen Wayland client is this test program started once more with
// kClientVar set: it becomes that window before any test runs, so the test
// needs no program of its own.
class ColourWindow : public QRasterWindow {
  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(QRect(QPoint(0, 0), size()), QColor::fromRgb(kClientColour));
    }
};

[[maybe_unused]] const bool kRunAsClient = [] {
    if (!std::getenv(kClientVar))
        return false;
    static int argc = 1;
    static char name[] = "pavix-e2e-wayland-client";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "wayland");
    QGuiApplication app(argc, argv);
    ColourWindow window;
    window.showFullScreen();
    std::_Exit(app.exec());
    return true;
}();

class WaylandE2E : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!m_session.Start())
            GTEST_SKIP() << m_session.Why();
        m_env = m_session.Environment();
    }

    void TearDown() override {
        m_pavix.reset();
        KillGroup(m_client);
    }

    QImage Screenshot() { return m_session.Screenshot(); }

    // A 9 x 9 grid of points spread over the screen.
    static QList<QRgb> Samples(const QImage& shot) {
        QList<QRgb> out;
        for (int i = 1; i <= 9; ++i)
            for (int j = 1; j <= 9; ++j)
                out.append(shot.pixel(shot.width() * i / 10, shot.height() * j / 10) | 0xFF000000u);
        return out;
    }

    static bool AllClient(const QImage& shot) {
        const QList<QRgb> s = Samples(shot);
        return std::all_of(s.begin(), s.end(), [](QRgb c) { return c == kClientColour; });
    }
    // The fullscreen Wayland window of kClientColour; false (with why) when
    // it cannot be had here.
    bool StartClient(std::string* why) {
        if (Screenshot().isNull()) {
            *why = "grim gives no screenshot here";
            return false;
        }
        QProcessEnvironment clientEnv = m_env;
        clientEnv.insert(QLatin1String(kClientVar), QStringLiteral("1"));
        clientEnv.remove(QStringLiteral("DISPLAY")); // Wayland only, no fallback to XWayland
        // A runtime folder of its own (the socket's path is absolute): Qt wants
        // one owned by this user.
        const QString clientRuntime = m_session.Folder(QStringLiteral("client-run"));
        QDir().mkpath(clientRuntime);
        ::chmod(clientRuntime.toLocal8Bit().constData(), 0700);
        clientEnv.insert(QStringLiteral("XDG_RUNTIME_DIR"), clientRuntime);
        m_client.setProcessEnvironment(clientEnv);
        m_client.setProcessChannelMode(QProcess::ForwardedChannels);
        StartGrouped(m_client, QCoreApplication::applicationFilePath(), {});
        if (!m_client.waitForStarted(5000)) {
            *why = "the fullscreen Wayland client does not start";
            return false;
        }
        if (!AllClient(ShotUntil(&AllClient, 10000))) {
            *why = "no fullscreen Qt Wayland window here (Debian: qt6-wayland)";
            return false;
        }
        return true;
    }
    // Pavix on this desktop with that config.ini.
    ::testing::AssertionResult StartPavix(const char* ini) {
        m_pavix.emplace();
        m_pavix->UseDesktop(m_env);
        if (!m_pavix->Ready())
            return ::testing::AssertionFailure() << "no copy of pavix to run";
        e2e::WriteFile(m_pavix->Ini(), ini);
        if (!m_pavix->Start())
            return ::testing::AssertionFailure() << "pavix does not start under XWayland";
        return ::testing::AssertionSuccess();
    }
    std::string Keep(const QImage& shot, const char* name) {
        const QString path = m_session.Folder(QLatin1String(name));
        shot.save(path);
        m_session.KeepFolder();
        return path.toStdString();
    }

    // Polls screenshots until `done` holds for one; the last one taken.
    QImage ShotUntil(const std::function<bool(const QImage&)>& done, int ms) {
        QImage last;
        WaitFor(
            [&] {
                last = Screenshot();
                return !last.isNull() && done(last);
            },
            ms);
        return last;
    }

    e2e::SwaySession m_session;
    QProcessEnvironment m_env;
    QProcess m_client;
    std::optional<PavixRun> m_pavix;
};

TEST_F(WaylandE2E, OverlayStaysAboveAFullscreenWaylandWindow) {
    std::string why;
    if (!StartClient(&why))
        GTEST_SKIP() << why;

    // XTest, so that no advice about uinput lies over the box below.
    ASSERT_TRUE(StartPavix("[Misc]\nDriverInstalled=1\n[Setting]\nInjector=xtest\n"));

    // A message box of the program shows above the fullscreen window: the
    // screen shows the box's own picture where it lies.
    Display* display = XOpenDisplay(m_session.XDisplay().toLocal8Bit().constData());
    ASSERT_NE(display, nullptr);
    XSetErrorHandler(&e2e::IgnoreXErrors);
    const auto pid = static_cast<unsigned long>(m_pavix->Process().processId());
    const std::vector<e2e::XWin> before = e2e::WindowsOf(display, pid);
    ASSERT_EQ(m_pavix->HandOver({QStringLiteral("--command"), QString::number(pavix::ID_APP_EXIT)}),
              0); // asks first
    QImage boxShot;
    const bool boxSeen = WaitFor(
        [&] {
            for (const e2e::XWin& w : e2e::WindowsOf(display, pid)) {
                if (std::find(before.begin(), before.end(), w) != before.end())
                    continue;
                boxShot = Screenshot();
                const QImage own = e2e::OwnPicture(display, w);
                if (!own.isNull() && !boxShot.isNull() &&
                    e2e::SameShare(boxShot.copy(w.rect), own, own.rect()) > 0.9)
                    return true;
            }
            return false;
        },
        10000);
    XCloseDisplay(display);
    EXPECT_TRUE(boxSeen) << "the exit question is behind the fullscreen window; saved as "
                         << Keep(boxShot, "box.png");
    ASSERT_EQ(
        m_pavix->HandOver({QStringLiteral("--command"), QString::number(pavix::ID_SHOW_OVERLAY)}),
        0);
    ASSERT_EQ(m_pavix->HandOver({QStringLiteral("--overlay-letter"), QStringLiteral("I")}), 0);

    // Above the fullscreen window: none of it shows, and the blank screen's
    // black covers the screen (its tool bar and the message that no portal
    // runs here cover some points).
    const auto overlaid = [](const QImage& shot) {
        const QList<QRgb> s = Samples(shot);
        return std::none_of(s.begin(), s.end(), [](QRgb c) { return c == kClientColour; }) &&
               std::count(s.begin(), s.end(), 0xFF000000u) >= s.size() / 2;
    };
    const QImage shot = ShotUntil(overlaid, 15000);
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(overlaid(shot)) << "saved as " << Keep(shot, "failed.png");
    EXPECT_EQ(m_client.state(), QProcess::Running) << "the Wayland window has gone";
    EXPECT_TRUE(m_pavix->Running());
}

TEST_F(WaylandE2E, LiveInkWritesOverAWaylandWindowAndTakesNoInputWhilePointing) {
    std::string why;
    if (!StartClient(&why))
        GTEST_SKIP() << why;
    ASSERT_TRUE(
        StartPavix("[Misc]\nDriverInstalled=1\n[Setting]\nInjector=xtest\nShowWelcome=0\n"));
    const auto command = [&](int n) {
        return m_pavix->HandOver({QStringLiteral("--overlay-command"), QString::number(n)});
    };
    ASSERT_EQ(command(14), 0);
    ASSERT_EQ(command(2), 0); // the red pen
    QThread::msleep(800);

    // A stroke through XWayland's pointer, over the Wayland window.
    Display* display = XOpenDisplay(m_session.XDisplay().toLocal8Bit().constData());
    ASSERT_NE(display, nullptr);
    XSetErrorHandler(&e2e::IgnoreXErrors);
    const int y = 300;
    XTestFakeMotionEvent(display, -1, 200, y, 0);
    XTestFakeButtonEvent(display, 1, True, 10);
    for (int x = 200; x <= 600; x += 15) {
        XTestFakeMotionEvent(display, -1, x, y, 0);
        XSync(display, False);
        QThread::msleep(20);
    }
    XTestFakeButtonEvent(display, 1, False, 10);
    XSync(display, False);
    const auto reddish = [](QRgb c) { return qRed(c) > 180 && qGreen(c) < 90 && qBlue(c) < 90; };
    // The ink, and the Wayland window all around it.
    const auto inked = [&](const QImage& shot) {
        return reddish(shot.pixel(400, y)) && shot.pixel(400, y + 100) == kClientColour &&
               shot.pixel(100, 100) == kClientColour;
    };
    const QImage shot = ShotUntil(inked, 5000);
    EXPECT_TRUE(inked(shot)) << "saved as " << Keep(shot, "live-ink.png");

    // Pointing: the overlay takes no input anywhere.
    const auto pid = static_cast<unsigned long>(m_pavix->Process().processId());
    Window overlay = 0;
    for (const e2e::XWin& w : e2e::WindowsOf(display, pid))
        if (w.rect.width() >= 1000)
            overlay = w.id;
    ASSERT_NE(overlay, 0u) << "no overlay window";
    const auto inputRects = [&] {
        int count = -1, ordering = 0;
        if (XRectangle* r = XShapeGetRectangles(display, overlay, ShapeInput, &count, &ordering))
            XFree(r);
        return count;
    };
    EXPECT_GT(inputRects(), 0);
    ASSERT_EQ(command(15), 0);
    EXPECT_TRUE(WaitFor([&] { return inputRects() == 0; }, 3000));
    EXPECT_TRUE(inked(Screenshot())) << "the ink went while pointing";
    XCloseDisplay(display);
}

} // namespace
