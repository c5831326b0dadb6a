// The program in a Wayland session: a headless sway with XWayland, a
// fullscreen native Wayland window of a known colour, and the overlay
// (blank screen, all black) brought up above it, seen on the compositor's
// own screenshot (grim). Skips with the reason where sway, XWayland, Qt's
// Wayland plugin or the screenshot cannot be had here.
#include "E2ETestSupport.h"

#include "platform/CommandIds.h"

#include <QColor>
#include <QDateTime>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRasterWindow>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <tuple>
#include <vector>

namespace {

using e2e::PavixRun;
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

// A child in a process group of its own, so that what it starts (XWayland,
// the compositor's helpers) ends with it.
void StartGrouped(QProcess& p, const QString& program, const QStringList& args) {
    p.setChildProcessModifier([] { ::setpgid(0, 0); });
    p.start(program, args);
}

void KillGroup(QProcess& p) {
    if (p.state() == QProcess::NotRunning)
        return;
    const pid_t pid = static_cast<pid_t>(p.processId());
    ::kill(-pid, SIGTERM);
    if (!p.waitForFinished(3000)) {
        ::kill(-pid, SIGKILL);
        p.waitForFinished(3000);
    }
    ::kill(-pid, SIGKILL); // what outlived its parent
}

// The user the compositor runs as: sway refuses root, so a root test hands
// it to PAVIX_E2E_WAYLAND_USER or the first ordinary account.
QString CompositorUser() {
    if (::geteuid() != 0)
        return {};
    if (const QString named = qEnvironmentVariable("PAVIX_E2E_WAYLAND_USER"); !named.isEmpty())
        return named;
    ::setpwent();
    QString found;
    while (const passwd* pw = ::getpwent()) {
        if (pw->pw_uid >= 1000 && pw->pw_uid < 60000) {
            found = QString::fromLocal8Bit(pw->pw_name);
            break;
        }
    }
    ::endpwent();
    return found;
}

class WaylandE2E : public ::testing::Test {
  protected:
    void SetUp() override {
        e2e::App();
        for (const char* tool : {"sway", "Xwayland", "grim", "xhost"})
            if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
                GTEST_SKIP() << tool
                             << " is not installed (Debian: sway, xwayland, grim, "
                                "x11-xserver-utils); weston does not serve here, its desktop "
                                "shell keeps override-redirect X windows below fullscreen ones";
        ASSERT_TRUE(m_dir.isValid());
        const QString user = CompositorUser();
        if (::geteuid() == 0 && user.isEmpty())
            GTEST_SKIP() << "running as root with no ordinary user to run sway as";
        if (!user.isEmpty() && QStandardPaths::findExecutable(QStringLiteral("runuser")).isEmpty())
            GTEST_SKIP() << "running as root without runuser to start sway as "
                         << user.toStdString();
        // The compositor's user walks into the test folder, but lists nothing.
        ::chmod(m_dir.path().toLocal8Bit().constData(), 0711);
        const QString runtime = m_dir.filePath(QStringLiteral("run"));
        QDir().mkpath(runtime);
        if (!user.isEmpty()) {
            const passwd* pw = ::getpwnam(user.toLocal8Bit().constData());
            if (!pw || ::chown(runtime.toLocal8Bit().constData(), pw->pw_uid, pw->pw_gid) != 0)
                GTEST_SKIP() << "cannot hand the runtime folder to " << user.toStdString();
        }
        ::chmod(runtime.toLocal8Bit().constData(), 0700);
        QDir().mkpath(m_dir.filePath(QStringLiteral("shots")));

        // XWayland starts on the first X client: this one lets the test's
        // user in (XWayland admits only the compositor's user) and tells the
        // display's name.
        const QString displayFile = runtime + QStringLiteral("/display");
        const passwd* self = ::getpwuid(::geteuid());
        if (!self)
            GTEST_SKIP() << "this process's user has no name";
        const QByteArray me(self->pw_name);
        e2e::WriteFile(ConfigPath(), "xwayland enable\noutput HEADLESS-1 resolution 1024x768\n"
                                     "exec sh -c \"xhost +si:localuser:" +
                                         me + " >/dev/null && echo $DISPLAY > " +
                                         displayFile.toLocal8Bit() + "\"\n");
        ::chmod(ConfigPath().toLocal8Bit().constData(), 0644);

        QStringList args;
        if (!user.isEmpty())
            args << QStringLiteral("-u") << user << QStringLiteral("--");
        args << QStringLiteral("env") << QStringLiteral("-i")
             << QStringLiteral("PATH=") + qEnvironmentVariable("PATH")
             << QStringLiteral("HOME=") + runtime << QStringLiteral("XDG_RUNTIME_DIR=") + runtime
             << QStringLiteral("WLR_BACKENDS=headless") << QStringLiteral("WLR_RENDERER=pixman")
             << QStringLiteral("WLR_LIBINPUT_NO_DEVICES=1") << QStringLiteral("sway")
             << QStringLiteral("-c") << ConfigPath();
        m_compositor.setProcessChannelMode(QProcess::MergedChannels);
        m_compositor.setStandardOutputFile(CompositorLog());
        StartGrouped(m_compositor,
                     user.isEmpty() ? QStringLiteral("env") : QStringLiteral("runuser"),
                     user.isEmpty() ? args.mid(1) : args);
        if (!m_compositor.waitForStarted(5000))
            GTEST_SKIP() << "sway does not start";
        QString display;
        const bool up = WaitFor(
            [&] {
                display = QString::fromLocal8Bit(e2e::ReadFile(displayFile)).trimmed();
                return !display.isEmpty() || m_compositor.state() == QProcess::NotRunning;
            },
            15000);
        QString socket;
        for (const QString& name :
             QDir(runtime).entryList({QStringLiteral("wayland-*")}, QDir::System))
            if (!name.endsWith(QLatin1String(".lock")))
                socket = runtime + QLatin1Char('/') + name;
        if (!up || display.isEmpty() || socket.isEmpty())
            GTEST_SKIP() << "headless sway with XWayland does not come up here:\n"
                         << e2e::ReadFile(CompositorLog()).right(1500).toStdString();

        m_env = QProcessEnvironment::systemEnvironment();
        m_env.remove(QStringLiteral("LD_PRELOAD"));
        m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        m_env.insert(QStringLiteral("WAYLAND_DISPLAY"), socket);
        m_env.insert(QStringLiteral("DISPLAY"), display);
        m_waylandSocket = socket;
        m_xDisplay = display;
    }

    void TearDown() override {
        m_pavix.reset();
        KillGroup(m_client);
        KillGroup(m_compositor);
        RestoreEnvironment();
    }

    QString CompositorLog() const { return m_dir.filePath(QStringLiteral("sway.log")); }
    QString ConfigPath() const { return m_dir.filePath(QStringLiteral("sway.config")); }

    // The whole output as the compositor shows it; null where none comes.
    QImage Screenshot() {
        const QString path = m_dir.filePath(QStringLiteral("shots/screen.png"));
        QFile::remove(path);
        QProcess p;
        p.setProcessEnvironment(m_env);
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(QStringLiteral("grim"), {path});
        if (!p.waitForFinished(10000)) {
            p.kill();
            p.waitForFinished(3000);
            return {};
        }
        return QImage(path);
    }

    // A 9 x 9 grid of points spread over the screen.
    static QList<QRgb> Samples(const QImage& shot) {
        QList<QRgb> out;
        for (int i = 1; i <= 9; ++i)
            for (int j = 1; j <= 9; ++j)
                out.append(shot.pixel(shot.width() * i / 10, shot.height() * j / 10) | 0xFF000000u);
        return out;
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

    // The program's environment: this Wayland session, its XWayland.
    void EnterSession() {
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE"})
            m_saved.emplace_back(name, qgetenv(name), qEnvironmentVariableIsSet(name));
        qputenv("DISPLAY", m_xDisplay.toLocal8Bit());
        // Absolute: the program gets a runtime folder of its own.
        qputenv("WAYLAND_DISPLAY", m_waylandSocket.toLocal8Bit());
        qputenv("XDG_SESSION_TYPE", "wayland");
    }
    void RestoreEnvironment() {
        for (const auto& [name, value, set] : m_saved) {
            if (set)
                qputenv(name, value);
            else
                qunsetenv(name);
        }
        m_saved.clear();
    }

    QTemporaryDir m_dir;
    QProcessEnvironment m_env;
    QProcess m_compositor;
    QProcess m_client;
    QString m_waylandSocket, m_xDisplay;
    std::vector<std::tuple<const char*, QByteArray, bool>> m_saved;
    std::optional<PavixRun> m_pavix;
};

TEST_F(WaylandE2E, OverlayStaysAboveAFullscreenWaylandWindow) {
    const auto allClient = [](const QImage& shot) {
        const QList<QRgb> s = Samples(shot);
        return std::all_of(s.begin(), s.end(), [](QRgb c) { return c == kClientColour; });
    };
    const QImage desktop = Screenshot();
    if (desktop.isNull())
        GTEST_SKIP() << "grim gives no screenshot here";

    QProcessEnvironment clientEnv = m_env;
    clientEnv.insert(QLatin1String(kClientVar), QStringLiteral("1"));
    clientEnv.remove(QStringLiteral("DISPLAY")); // Wayland only, no fallback to XWayland
    // A runtime folder of its own (the socket's path is absolute): Qt wants
    // one owned by this user.
    const QString clientRuntime = m_dir.filePath(QStringLiteral("client-run"));
    QDir().mkpath(clientRuntime);
    ::chmod(clientRuntime.toLocal8Bit().constData(), 0700);
    clientEnv.insert(QStringLiteral("XDG_RUNTIME_DIR"), clientRuntime);
    m_client.setProcessEnvironment(clientEnv);
    m_client.setProcessChannelMode(QProcess::ForwardedChannels);
    StartGrouped(m_client, QCoreApplication::applicationFilePath(), {});
    if (!m_client.waitForStarted(5000))
        GTEST_SKIP() << "the fullscreen Wayland client does not start";
    if (!allClient(ShotUntil(allClient, 10000)))
        GTEST_SKIP() << "no fullscreen Qt Wayland window here (Debian: qt6-wayland)";

    EnterSession();
    m_pavix.emplace();
    ASSERT_TRUE(m_pavix->Ready());
    ASSERT_TRUE(m_pavix->Start()) << "pavix does not start under XWayland";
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
    EXPECT_TRUE(overlaid(shot)) << "saved as " << [&] {
        const QString path = m_dir.filePath(QStringLiteral("failed.png"));
        shot.save(path);
        m_dir.setAutoRemove(false);
        return path.toStdString();
    }();
    EXPECT_EQ(m_client.state(), QProcess::Running) << "the Wayland window has gone";
    EXPECT_TRUE(m_pavix->Running());
}

} // namespace
