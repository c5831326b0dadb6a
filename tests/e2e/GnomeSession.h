#ifndef PAVIX_TESTS_E2E_GNOME_SESSION_H
#define PAVIX_TESTS_E2E_GNOME_SESSION_H
// A headless GNOME session private to one test: gnome-shell with a virtual
// monitor and XWayland, run as an ordinary user with a session bus (and a
// stand-in system bus) of its own, PipeWire and WirePlumber started first on
// that bus. All of it lives in private mount and network namespaces: there
// /run/systemd is hidden once WirePlumber is up (gnome-shell takes an empty
// seats folder for a running logind and dies asking for it), and XWayland's
// sockets are seen by nothing else on the machine. The test reaches the X
// display by entering the network namespace (root only, as the namespaces
// need). Where it cannot run, Start says why and returns false.
//
// Include it after the Qt headers: it brings in Xlib.
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QObject>
#include <QRegularExpression>
#include <QUrl>
#include <QVariantMap>

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/prctl.h>

#include "DesktopSession.h"

namespace e2e {

// The answer of a portal request, caught from its Response signal.
class PortalAnswer : public QObject {
    Q_OBJECT
  public:
    bool answered = false;
    uint code = 2;
    QVariantMap results;

  public slots:
    void Response(uint response, const QVariantMap& values) {
        answered = true;
        code = response;
        results = values;
    }
};

// Waits with the test's event loop running, so that D-Bus signals arrive.
inline bool PumpUntil(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

class GnomeSession {
  public:
    GnomeSession() { App(); }
    ~GnomeSession() { Stop(); }
    GnomeSession(const GnomeSession&) = delete;
    GnomeSession& operator=(const GnomeSession&) = delete;

    bool Start(QSize size = {1920, 1080}) {
        for (const char* tool :
             {"gnome-shell", "Xwayland", "dbus-daemon", "pipewire", "wireplumber", "wpctl",
              "unshare", "runuser", "dbus-update-activation-environment"})
            if (!HaveProgram(tool))
                return Fail(std::string(tool) +
                            " is not installed (Debian: gnome-shell, xwayland, pipewire, "
                            "wireplumber, dbus, util-linux)");
        if (!QFileInfo::exists(QStringLiteral("/usr/libexec/xdg-desktop-portal-gnome")))
            return Fail("xdg-desktop-portal-gnome is not installed");
        if (::geteuid() != 0)
            return Fail("the private mount and network namespaces need root");
        const QString user = CompositorUser();
        if (user.isEmpty())
            return Fail("no ordinary user to run gnome-shell as");
        if (!m_dir.isValid())
            return Fail("no temporary folder");
        const passwd* pw = ::getpwnam(user.toLocal8Bit().constData());
        if (!pw)
            return Fail("no such user " + user.toStdString());
        ::chmod(m_dir.path().toLocal8Bit().constData(), 0711);
        m_runtime = m_dir.filePath(QStringLiteral("run"));
        QDir().mkpath(m_runtime);
        if (::chown(m_runtime.toLocal8Bit().constData(), pw->pw_uid, pw->pw_gid) != 0)
            return Fail("cannot hand the runtime folder to " + user.toStdString());
        ::chmod(m_runtime.toLocal8Bit().constData(), 0700);
        m_uid = pw->pw_uid;
        m_gid = pw->pw_gid;
        // Where the screenshot helper, running as the user, leaves its pictures.
        const QString shots = m_dir.filePath(QStringLiteral("shot"));
        QDir().mkpath(shots);
        if (::chown(shots.toLocal8Bit().constData(), m_uid, m_gid) != 0)
            return Fail("cannot hand the screenshot folder to " + user.toStdString());

        // The buses admit the test (root) besides their user.
        const QString busConf = m_dir.filePath(QStringLiteral("bus.conf"));
        WriteFile(busConf,
                  "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                  "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/"
                  "busconfig.dtd\">\n<busconfig><include>/usr/share/dbus-1/session.conf"
                  "</include><policy context=\"default\"><allow user=\"root\"/></policy>"
                  "</busconfig>\n");
        ::chmod(busConf.toLocal8Bit().constData(), 0644);
        const QByteArray run = m_runtime.toLocal8Bit();
        const QByteArray env = "env -i PATH=" + qgetenv("PATH") + " HOME=" + run +
                               " XDG_RUNTIME_DIR=" + run +
                               " DBUS_SESSION_BUS_ADDRESS=unix:path=" + run +
                               "/bus DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + run +
                               "/system_bus XDG_CURRENT_DESKTOP=GNOME XDG_SESSION_TYPE=wayland";
        const QByteArray asUser = "runuser -u " + user.toLocal8Bit() + " -- " + env;
        // Each wait is bounded; a step that fails ends the script, and the
        // test reads why from the log.
        const QByteArray script =
            "set -e\n"
            // Told to end (by the test, or as the test dies), it ends all it started.
            "trap 'trap - TERM; kill 0' TERM\n"
            "await_() { n=0; while ! eval \"$1\" >/dev/null 2>&1; do n=$((n+1)); "
            "[ $n -lt 300 ] || { echo \"timed out: $1\"; exit 1; }; sleep 0.05; done; }\n"
            "mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix\n" +
            asUser + " dbus-daemon --config-file=" + busConf.toLocal8Bit() +
            " --address=unix:path=" + run + "/bus --nofork --nopidfile --syslog-only &\n" + asUser +
            " dbus-daemon --config-file=" + busConf.toLocal8Bit() + " --address=unix:path=" + run +
            "/system_bus --nofork --nopidfile --syslog-only &\n"
            "await_ \"test -S " +
            run + "/bus -a -S " + run + "/system_bus\"\n" + asUser +
            " dbus-update-activation-environment XDG_CURRENT_DESKTOP=GNOME WAYLAND_DISPLAY=" + run +
            "/wayland-gnome\n" + asUser + " pipewire &\n" + asUser + " wireplumber &\n" +
            "await_ \"" + asUser + " wpctl status | grep -q WirePlumber\"\n" +
            "[ ! -d /run/systemd ] || mount -t tmpfs tmpfs /run/systemd\n" + asUser +
            " gnome-shell --headless --wayland --virtual-monitor " +
            QByteArray::number(size.width()) + "x" + QByteArray::number(size.height()) +
            " --wayland-display wayland-gnome --sm-disable &\n"
            // The shell's end is the session's.
            "wait $! || true\ntrap - TERM\nkill 0\n";
        const QString scriptPath = m_dir.filePath(QStringLiteral("session.sh"));
        WriteFile(scriptPath, script);

        m_shell.setProcessChannelMode(QProcess::MergedChannels);
        m_shell.setStandardOutputFile(Log());
        // A group of its own, told to end when the test process dies.
        m_shell.setChildProcessModifier([] {
            ::setpgid(0, 0);
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        });
        m_shell.start(QStringLiteral("unshare"),
                      {QStringLiteral("--mount"), QStringLiteral("--net"),
                       QStringLiteral("--propagation"), QStringLiteral("private"),
                       QStringLiteral("sh"), scriptPath});
        if (!m_shell.waitForStarted(5000))
            return Fail("unshare does not start");
        m_netns = QStringLiteral("/proc/%1/ns/net").arg(m_shell.processId());
        m_started = true;

        // Up once the shell has said which X display XWayland serves and that
        // its start (which ends in the overview) is over.
        const QRegularExpression displays(
            QStringLiteral("Using public X11 display :(\\d+), \\(using :(\\d+)"));
        QRegularExpressionMatch match;
        const bool up = WaitFor(
            [&] {
                if (m_shell.state() == QProcess::NotRunning)
                    return true;
                const QString log = QString::fromLocal8Bit(ReadFile(Log()));
                match = displays.match(log);
                return match.hasMatch() && log.contains(QLatin1String("GNOME Shell started at")) &&
                       Bus().isConnected() && NameOwned("org.gnome.Shell") &&
                       NameOwned("org.gnome.Mutter.RemoteDesktop");
            },
            60000);
        if (!up || m_shell.state() == QProcess::NotRunning || !match.hasMatch())
            return Fail("headless gnome-shell does not come up here:\n" +
                        ReadFile(Log()).right(2000).toStdString());
        m_displays = {match.captured(1).toInt(), match.captured(2).toInt()};
        const QStringList auth = QDir(m_runtime).entryList({QStringLiteral(".mutter-Xwayland*")},
                                                           QDir::Files | QDir::Hidden);
        if (auth.isEmpty())
            return Fail("mutter wrote no X authority file");
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.remove(QStringLiteral("LD_PRELOAD"));
        m_env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":%1").arg(m_displays.first));
        m_env.insert(QStringLiteral("XAUTHORITY"), m_runtime + QLatin1Char('/') + auth.first());
        m_env.insert(QStringLiteral("WAYLAND_DISPLAY"),
                     m_runtime + QStringLiteral("/wayland-gnome"));
        m_env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
        m_env.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("GNOME"));
        m_env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), BusAddress());

        // The shell starts in its overview: leave it for the desktop.
        QDBusInterface props(QStringLiteral("org.gnome.Shell"), QStringLiteral("/org/gnome/Shell"),
                             QStringLiteral("org.freedesktop.DBus.Properties"), Bus());
        props.call(QStringLiteral("Set"), QStringLiteral("org.gnome.Shell"),
                   QStringLiteral("OverviewActive"), QVariant::fromValue(QDBusVariant(false)));
        if (!WaitFor(
                [&] {
                    const QDBusReply<QDBusVariant> active =
                        props.call(QStringLiteral("Get"), QStringLiteral("org.gnome.Shell"),
                                   QStringLiteral("OverviewActive"));
                    return active.isValid() && !active.value().variant().toBool();
                },
                10000))
            return Fail("the shell's overview does not close");
        return true;
    }

    const std::string& Why() const { return m_why; }
    QProcessEnvironment Environment() const { return m_env; }
    QString NetNamespace() const { return m_netns; }
    QString Folder(const QString& name) const { return m_dir.filePath(name); }
    void KeepFolder() { m_dir.setAutoRemove(false); }

    // A connection to the session's XWayland, made from inside its network
    // namespace (the socket is abstract); null where none comes.
    Display* OpenX() {
        const int own = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        const int theirs = ::open(m_netns.toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
        Display* display = nullptr;
        if (own >= 0 && theirs >= 0 && ::setns(theirs, CLONE_NEWNET) == 0) {
            const QByteArray auth = m_env.value(QStringLiteral("XAUTHORITY")).toLocal8Bit();
            const QByteArray saved = qgetenv("XAUTHORITY");
            qputenv("XAUTHORITY", auth);
            display =
                XOpenDisplay(m_env.value(QStringLiteral("DISPLAY")).toLocal8Bit().constData());
            qputenv("XAUTHORITY", saved);
            ::setns(own, CLONE_NEWNET);
        }
        if (own >= 0)
            ::close(own);
        if (theirs >= 0)
            ::close(theirs);
        return display;
    }

    // The session bus, as the test's own client of it.
    QDBusConnection Bus() {
        const QString name = QStringLiteral("gnome-%1").arg(quintptr(this));
        QDBusConnection bus = QDBusConnection::connectToBus(BusAddress(), name);
        if (!bus.isConnected())
            QDBusConnection::disconnectFromBus(name); // tried again next time
        return bus;
    }

    // Lets unsandboxed programs take screenshots without asking, as a user
    // who once answered "Allow" has.
    bool AllowScreenshots() {
        QDBusInterface store(QStringLiteral("org.freedesktop.impl.portal.PermissionStore"),
                             QStringLiteral("/org/freedesktop/impl/portal/PermissionStore"),
                             QStringLiteral("org.freedesktop.impl.portal.PermissionStore"), Bus());
        const QDBusMessage reply =
            store.call(QStringLiteral("SetPermission"), QStringLiteral("screenshot"), true,
                       QStringLiteral("screenshot"), QString(), QStringList{QStringLiteral("yes")});
        return reply.type() == QDBusMessage::ReplyMessage;
    }

    // The whole screen as the compositor shows it, through the screenshot
    // portal (AllowScreenshots first); null where none comes. The portal
    // serves only its own user's programs, so this test program asks it,
    // started once more as that user.
    QImage Screenshot() {
        const QString out = m_dir.filePath(QStringLiteral("shot/screen.png"));
        QFile::remove(out);
        QProcess helper;
        QProcessEnvironment env = m_env;
        env.insert(QLatin1String(kScreenshotVar), out);
        env.insert(QStringLiteral("HOME"), m_runtime);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime);
        helper.setProcessEnvironment(env);
        helper.setProcessChannelMode(QProcess::ForwardedChannels);
        helper.setChildProcessModifier([uid = m_uid, gid = m_gid] {
            if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
                ::_exit(127);
        });
        helper.start(QCoreApplication::applicationFilePath(), {});
        if (!helper.waitForFinished(20000)) {
            helper.kill();
            helper.waitForFinished(3000);
            return {};
        }
        return QImage(out).convertToFormat(QImage::Format_RGB32);
    }

    uid_t Uid() const { return m_uid; }
    gid_t Gid() const { return m_gid; }

    // The environment variable that makes the test program the screenshot
    // helper, and the helper's work: one picture through the portal of the
    // session bus in the environment, saved at path. 0 on success.
    static constexpr char kScreenshotVar[] = "PAVIX_E2E_GNOME_SCREENSHOT";
    static int TakeScreenshot(const QString& path) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        const QString token = QStringLiteral("shot%1").arg(::getpid());
        const QString sender = bus.baseService().mid(1).replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString request =
            QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
        PortalAnswer answer;
        bus.connect(QString(), request, QStringLiteral("org.freedesktop.portal.Request"),
                    QStringLiteral("Response"), &answer, SLOT(Response(uint, QVariantMap)));
        QDBusInterface portal(QStringLiteral("org.freedesktop.portal.Desktop"),
                              QStringLiteral("/org/freedesktop/portal/desktop"),
                              QStringLiteral("org.freedesktop.portal.Screenshot"), bus);
        const QDBusMessage reply = portal.call(QStringLiteral("Screenshot"), QString(),
                                               QVariantMap{{QStringLiteral("handle_token"), token},
                                                           {QStringLiteral("interactive"), false}});
        if (reply.type() != QDBusMessage::ReplyMessage) {
            qWarning("screenshot portal: %s", qPrintable(reply.errorMessage()));
            return 1;
        }
        if (!PumpUntil([&] { return answer.answered; }, 15000) || answer.code != 0) {
            qWarning("screenshot portal: no picture (answer %u)", answer.code);
            return 1;
        }
        const QString file =
            QUrl(answer.results.value(QStringLiteral("uri")).toString()).toLocalFile();
        const bool moved = QFile::rename(file, path) || QFile::copy(file, path);
        QFile::remove(file);
        return moved ? 0 : 1;
    }

  private:
    QString Log() const { return m_dir.filePath(QStringLiteral("gnome.log")); }
    QString BusAddress() const {
        return QStringLiteral("unix:path=") + m_runtime + QStringLiteral("/bus");
    }

    bool NameOwned(const char* name) {
        const QDBusReply<bool> owned = Bus().interface()->isServiceRegistered(QLatin1String(name));
        return owned.isValid() && owned.value();
    }

    void Stop() {
        if (!m_started)
            return;
        QDBusConnection::disconnectFromBus(QStringLiteral("gnome-%1").arg(quintptr(this)));
        // mutter's lock files lie in the machine's /tmp; those it left go too.
        QList<QByteArray> locks;
        for (int n : {m_displays.first, m_displays.second})
            if (n >= 0)
                locks << ReadFile(QStringLiteral("/tmp/.X%1-lock").arg(n)).trimmed();
        KillGroup(m_shell);
        int i = 0;
        for (int n : {m_displays.first, m_displays.second}) {
            if (n < 0)
                continue;
            const QString lock = QStringLiteral("/tmp/.X%1-lock").arg(n);
            const QByteArray pid = locks.value(i++);
            if (!pid.isEmpty() && ReadFile(lock).trimmed() == pid &&
                !QFileInfo::exists(QStringLiteral("/proc/") + QString::fromLatin1(pid)))
                QFile::remove(lock);
        }
        m_started = false;
    }

    bool Fail(std::string why) {
        m_why = std::move(why);
        return false;
    }

    QTemporaryDir m_dir;
    QString m_runtime, m_netns;
    QProcess m_shell;
    QProcessEnvironment m_env;
    std::pair<int, int> m_displays{-1, -1};
    uid_t m_uid = 0;
    gid_t m_gid = 0;
    bool m_started = false;
    std::string m_why;
};

} // namespace e2e

#endif
