#ifndef PAVIX_TESTS_E2E_SUPPORT_H
#define PAVIX_TESTS_E2E_SUPPORT_H
// The built pavix as a child process with the simulated receiver preloaded
// and every folder of its own: runtime (locks, sockets, queues), profile,
// config.ini, HOME, and a private copy of the program so that its Temp and
// CapMovie folders (beside the executable) belong to this test alone.
#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <sched.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace e2e {

// A config.ini with the driver installed and pad 80001234 calibrated: the
// program takes hot keys from that device, and no first-run guide opens.
inline constexpr const char* kCalibratedPadIni =
    "[Misc]\nDriverInstalled=1\n[Setting]\nTouchPadConfiged=1\n"
    "TouchPadID=80001234\n[TouchPadCfg_80001234]\n"
    "TouchPadX0=1000\nTouchPadX1=9000\nTouchPadX2=1024\n"
    "TouchPadX3=1024\nTouchPadY0=1000\nTouchPadY1=7000\n"
    "TouchPadY2=7000\nTouchPadY3=1000\n";

inline QCoreApplication& App() {
    static int argc = 1;
    static char name[] = "e2e_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return *app;
}

// Share of the pixels of rect that are of the colour.
inline double ColourShare(const QImage& shot, const QRect& rect, QRgb colour) {
    const QRect r = rect & shot.rect();
    if (r.isEmpty())
        return 0;
    long n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += (shot.pixel(x, y) & 0xFFFFFFu) == (colour & 0xFFFFFFu);
    return double(n) / (double(r.width()) * r.height());
}

inline bool WaitFor(const std::function<bool()>& done, int ms = 10000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QThread::msleep(10);
    }
    return true;
}

inline QByteArray ReadFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void WriteFile(const QString& path, const QByteArray& text) {
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(text);
}

class PavixRun {
  public:
    PavixRun() {
        App();
        m_build = qEnvironmentVariable("PAVIX_BUILD_DIR");
        for (const char* sub : {"run", "profile", "ini", "home", "bin", "rules"})
            QDir().mkpath(Path(sub));
        QFile::setPermissions(Path("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The copy finds its libraries through $ORIGIN/../lib.
        QFile::copy(m_build + QStringLiteral("/bin/pavix"), Exe());
        QFile::link(m_build + QStringLiteral("/lib"), Path("lib"));
        // Sound comes from ALSA's null device.
        WriteFile(Path("home/.asoundrc"), "pcm.!default { type null }\n");
        // The one-time driver step is marked done: it must not touch the machine.
        WriteFile(Ini(), "[Misc]\nDriverInstalled=1\n");

        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), Path("run"));
        m_env.insert(QStringLiteral("XDG_CONFIG_HOME"), Path("profile"));
        m_env.insert(QStringLiteral("PAVIX_CONFIG_DIR"), Path("ini"));
        m_env.insert(QStringLiteral("HOME"), Path("home"));
        m_env.insert(QStringLiteral("PAVIX_SIM_LOG"), SimLogPath());
        m_env.insert(QStringLiteral("PAVIX_UDEV_RULES_DIR"), Path("rules"));
        m_env.remove(QStringLiteral("LD_PRELOAD"));
    }
    ~PavixRun() {
        if (m_pavix.state() != QProcess::NotRunning) {
            m_pavix.kill();
            m_pavix.waitForFinished(5000);
        }
    }
    PavixRun(const PavixRun&) = delete;
    PavixRun& operator=(const PavixRun&) = delete;

    // The desktop the program runs on: its DISPLAY, WAYLAND_DISPLAY,
    // XDG_SESSION_TYPE, QT_SCALE_FACTOR and the rest below as the desktop's
    // environment has them.
    void UseDesktop(const QProcessEnvironment& desktop) {
        for (const char* name :
             {"DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE", "QT_SCALE_FACTOR", "XAUTHORITY",
              "XDG_CURRENT_DESKTOP", "DBUS_SESSION_BUS_ADDRESS", "PULSE_SERVER"}) {
            const QString key = QLatin1String(name);
            if (desktop.contains(key))
                m_env.insert(key, desktop.value(key));
            else
                m_env.remove(key);
        }
    }

    // The program (not its hand-overs) runs in that network namespace, where
    // its desktop's X display is.
    void EnterNetNamespace(const QString& path) { m_netns = path.toLocal8Bit(); }
    // The program runs as that user (a desktop's services may serve only
    // their own user); its folders are handed to the user when it starts.
    void RunAs(uid_t uid, gid_t gid) {
        m_uid = uid;
        m_gid = gid;
    }

    bool Ready() const { return m_dir.isValid() && QFileInfo(Exe()).isExecutable(); }
    QString Path(const char* sub) const { return m_dir.filePath(QLatin1String(sub)); }
    QString Exe() const { return Path("bin/pavix"); }
    QString Ini() const { return Path("ini/config.ini"); }
    QString SimLogPath() const { return Path("sim.log"); }
    QString CommandSocket() const { return Path("run/ZUZOVE Device Driver"); }
    QString TempFolder() const { return Path("bin/Temp"); }
    QString CapMovieFolder() const { return Path("bin/CapMovie"); }
    QString BuildDir() const { return m_build; }
    QProcessEnvironment Environment() const { return m_env; }
    QProcess& Process() { return m_pavix; }

    // Starts pavix with the simulator; true once its command socket is up.
    bool Start() {
        QProcessEnvironment env = m_env;
        env.insert(QStringLiteral("LD_PRELOAD"),
                   m_build + QStringLiteral("/lib/libpavix-receiver-sim.so"));
        m_pavix.setProcessEnvironment(env);
        m_pavix.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        if (m_uid != uid_t(-1)) {
            ::lchown(m_dir.path().toLocal8Bit().constData(), m_uid, m_gid);
            QDirIterator all(m_dir.path(),
                             QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                             QDirIterator::Subdirectories);
            while (all.hasNext())
                ::lchown(all.next().toLocal8Bit().constData(), m_uid, m_gid);
        }
        EnterDesktop(m_pavix);
        m_pavix.start(Exe(), {});
        if (!m_pavix.waitForStarted())
            return false;
        // Up once the event loop runs: its first board request reaches the
        // receiver after the start-up steps and the posted tool bar command.
        return WaitFor(
                   [this] {
                       return (QFileInfo::exists(CommandSocket()) &&
                               SimLog().contains(" write ")) ||
                              !Running();
                   },
                   15000) &&
               Running();
    }
    bool Running() { return m_pavix.state() == QProcess::Running; }

    // SIGTERM and the exit code of a normal end; -1 for a crash or a hang.
    int Terminate(int ms = 20000) {
        m_pavix.terminate();
        if (!m_pavix.waitForFinished(ms))
            return -1;
        return m_pavix.exitStatus() == QProcess::NormalExit ? m_pavix.exitCode() : -1;
    }

    // `pavix --command ID` (or another hand-over); its exit code.
    int HandOver(const QStringList& args) {
        QProcess p;
        p.setProcessEnvironment(m_env);
        EnterDesktop(p);
        p.start(Exe(), args);
        if (!p.waitForFinished(10000)) {
            p.kill();
            p.waitForFinished();
            return -1;
        }
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    // One command to the receiver simulator over its socket; its answer line.
    std::string Sim(const std::string& line) {
        const std::string path = Path("run/pavix-receiver-sim").toStdString();
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        if (fd < 0 || path.size() >= sizeof addr.sun_path)
            return "error no socket";
        path.copy(addr.sun_path, path.size());
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(fd);
            return "error connect";
        }
        const std::string out = line + "\n";
        std::string answer;
        if (::write(fd, out.data(), out.size()) == static_cast<ssize_t>(out.size())) {
            char c = 0;
            while (::read(fd, &c, 1) == 1 && c != '\n')
                answer += c;
        }
        ::close(fd);
        return answer;
    }

    QByteArray SimLog() const { return ReadFile(SimLogPath()); }

  private:
    // A child of this run enters the namespace and becomes the user set above.
    void EnterDesktop(QProcess& p) const {
        if (m_netns.isEmpty() && m_uid == uid_t(-1))
            return;
        p.setChildProcessModifier([ns = m_netns, uid = m_uid, gid = m_gid] {
            if (!ns.isEmpty()) {
                const int fd = ::open(ns.constData(), O_RDONLY | O_CLOEXEC);
                if (fd < 0 || ::setns(fd, CLONE_NEWNET) != 0)
                    ::_exit(127);
            }
            if (uid != uid_t(-1) &&
                (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0))
                ::_exit(127);
        });
    }

    QTemporaryDir m_dir;
    QString m_build;
    QProcessEnvironment m_env;
    QByteArray m_netns;
    uid_t m_uid = uid_t(-1);
    gid_t m_gid = gid_t(-1);
    QProcess m_pavix;
};

} // namespace e2e

#endif

// The X client helpers. Xlib's macros would break the headers above, so a
// test includes <X11/Xlib.h> after everything else and this header once more.
#if defined(_X11_XLIB_H_) && !defined(PAVIX_TESTS_E2E_SUPPORT_X11)
#define PAVIX_TESTS_E2E_SUPPORT_X11

namespace e2e {

// Xvfb resets when its last client leaves (as the previous test's did) and
// refuses connections for a moment while it does: retry for about a second.
// Windows of the program come and go while a test walks the tree (the
// overlay drops its native window when it turns off): a window gone between
// XQueryTree and the next request is no failure, while Xlib's own handler
// would end the test process.
inline int IgnoreXErrors(Display*, XErrorEvent*) {
    return 0;
}

inline Display* OpenDisplay() {
    XSetErrorHandler(&IgnoreXErrors);
    for (int i = 0; i < 50; ++i) {
        if (Display* display = XOpenDisplay(nullptr))
            return display;
        QThread::msleep(20);
    }
    return nullptr;
}

// A test on the X display, skipped without one; m_width and m_height are the
// screen's size. A fixture calls SetUp first (and returns when IsSkipped())
// and TearDown last.
class DisplayTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_display = OpenDisplay();
        if (!m_display)
            GTEST_SKIP() << "no X server";
        m_width = DisplayWidth(m_display, DefaultScreen(m_display));
        m_height = DisplayHeight(m_display, DefaultScreen(m_display));
    }
    void TearDown() override {
        if (m_display)
            XCloseDisplay(m_display);
    }

    Display* m_display = nullptr;
    int m_width = 0, m_height = 0;
};

// Where the X pointer is, in root window pixels.
inline QPoint PointerPosition(Display* display) {
    Window root, child;
    int rx = 0, ry = 0, wx, wy;
    unsigned mask;
    XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rx, &ry, &wx, &wy, &mask);
    return {rx, ry};
}

// The pointer's buttons as the X server keeps them (Button1Mask, ...).
inline unsigned PointerButtons(Display* display) {
    Window root, child;
    int rx, ry, wx, wy;
    unsigned mask = 0;
    XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rx, &ry, &wx, &wy, &mask);
    return mask;
}

} // namespace e2e

#endif
