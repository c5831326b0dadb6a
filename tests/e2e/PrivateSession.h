#ifndef PAVIX_TESTS_E2E_PRIVATE_SESSION_H
#define PAVIX_TESTS_E2E_PRIVATE_SESSION_H
// What the headless GNOME and KWin sessions share: a compositor run as an
// ordinary user with a session bus (and a stand-in system bus) of its own,
// all of it in private mount and network namespaces, so that its XWayland's
// sockets are seen by nothing else on the machine. The test reaches the X
// display by entering the network namespace; the namespaces need root.
//
// Include it after the Qt headers: it brings in Xlib.
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDirIterator>

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/prctl.h>

#include "DesktopSession.h"

namespace e2e {

class PrivateSession {
  public:
    PrivateSession() { App(); }
    ~PrivateSession() { Stop(); }
    PrivateSession(const PrivateSession&) = delete;
    PrivateSession& operator=(const PrivateSession&) = delete;

    const std::string& Why() const { return m_why; }
    QProcessEnvironment Environment() const { return m_env; }
    QString NetNamespace() const { return m_netns; }
    QString Folder(const QString& name) const { return m_dir.filePath(name); }
    void KeepFolder() { m_dir.setAutoRemove(false); }
    uid_t Uid() const { return m_uid; }
    gid_t Gid() const { return m_gid; }
    QString UserName() const { return m_user; }

    // A connection to the session's XWayland, made from inside its network
    // namespace (the socket is abstract); null where none comes.
    Display* OpenX() {
        const int own = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        const int theirs = ::open(m_netns.toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
        Display* display = nullptr;
        if (own >= 0 && theirs >= 0 && ::setns(theirs, CLONE_NEWNET) == 0) {
            const QByteArray saved = qgetenv("XAUTHORITY");
            if (m_env.contains(QStringLiteral("XAUTHORITY")))
                qputenv("XAUTHORITY", m_env.value(QStringLiteral("XAUTHORITY")).toLocal8Bit());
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
        const QString name = QStringLiteral("private-session-%1").arg(quintptr(this));
        QDBusConnection bus = QDBusConnection::connectToBus(BusAddress(), name);
        if (!bus.isConnected())
            QDBusConnection::disconnectFromBus(name); // tried again next time
        return bus;
    }

  protected:
    // The user, the folders and the buses' configuration; false (with why)
    // where the session cannot run here.
    bool Prepare(const char* compositor) {
        for (const char* tool : {"Xwayland", "dbus-daemon", "unshare", "runuser"})
            if (!HaveProgram(tool))
                return Fail(std::string(tool) +
                            " is not installed (Debian: xwayland, dbus, util-linux)");
        if (::geteuid() != 0)
            return Fail("the private mount and network namespaces need root");
        m_user = CompositorUser();
        if (m_user.isEmpty())
            return Fail(std::string("no ordinary user to run ") + compositor + " as");
        if (!m_dir.isValid())
            return Fail("no temporary folder");
        const passwd* pw = ::getpwnam(m_user.toLocal8Bit().constData());
        if (!pw)
            return Fail("no such user " + m_user.toStdString());
        m_uid = pw->pw_uid;
        m_gid = pw->pw_gid;
        // The user walks into the test folder, but lists nothing.
        ::chmod(m_dir.path().toLocal8Bit().constData(), 0711);
        m_runtime = m_dir.filePath(QStringLiteral("run"));
        for (const QString& folder : {m_runtime, m_dir.filePath(QStringLiteral("shot"))}) {
            QDir().mkpath(folder);
            if (::chown(folder.toLocal8Bit().constData(), m_uid, m_gid) != 0)
                return Fail("cannot hand a folder to " + m_user.toStdString());
        }
        ::chmod(m_runtime.toLocal8Bit().constData(), 0700);
        // The buses admit the test (root) besides their user.
        WriteFile(BusConfig(),
                  "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                  "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/"
                  "busconfig.dtd\">\n<busconfig><include>/usr/share/dbus-1/session.conf"
                  "</include><policy context=\"default\"><allow user=\"root\"/></policy>"
                  "</busconfig>\n");
        ::chmod(BusConfig().toLocal8Bit().constData(), 0644);
        return true;
    }

    // A command line prefix that runs as the user in the session's environment.
    QByteArray AsUser(const QByteArray& desktop) const {
        const QByteArray run = m_runtime.toLocal8Bit();
        return "runuser -u " + m_user.toLocal8Bit() + " -- env -i PATH=" + qgetenv("PATH") +
               " HOME=" + run + " XDG_RUNTIME_DIR=" + run +
               " DBUS_SESSION_BUS_ADDRESS=unix:path=" + run +
               "/bus DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + run +
               "/system_bus XDG_CURRENT_DESKTOP=" + desktop + " XDG_SESSION_TYPE=wayland";
    }

    // The session's script up to its buses; each wait in it is bounded, a step
    // that fails ends it, and the test reads why from the log.
    QByteArray ScriptStart(const QByteArray& desktop) const {
        const QByteArray run = m_runtime.toLocal8Bit(), conf = BusConfig().toLocal8Bit();
        const QByteArray daemon = AsUser(desktop) + " dbus-daemon --config-file=" + conf +
                                  " --nofork --nopidfile --syslog-only --address=unix:path=" + run;
        return "set -e\n"
               // Told to end (by the test, or as the test dies), it ends all it started.
               "trap 'trap - TERM; kill 0' TERM\n"
               "await_() { n=0; while ! eval \"$1\" >/dev/null 2>&1; do n=$((n+1)); "
               "[ $n -lt 600 ] || { echo \"timed out: $1\"; exit 1; }; sleep 0.05; done; }\n"
               "mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix\n" +
               daemon + "/bus &\n" + daemon + "/system_bus &\nawait_ \"test -S " + run +
               "/bus -a -S " + run + "/system_bus\"\n";
    }

    // Runs the script (ScriptStart, then the compositor started in the
    // background as the last step) in the private namespaces.
    bool Launch(const QByteArray& script) {
        const QString path = m_dir.filePath(QStringLiteral("session.sh"));
        // The compositor's end is the session's.
        WriteFile(path, script + "wait $! || true\ntrap - TERM\nkill 0\n");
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
                       QStringLiteral("sh"), path});
        if (!m_shell.waitForStarted(5000))
            return Fail("unshare does not start");
        m_netns = QStringLiteral("/proc/%1/ns/net").arg(m_shell.processId());
        m_started = true;
        return true;
    }

    // Asked of the process itself: the test's waits run no event loop that
    // would tell QProcess.
    bool Running() { return !m_shell.waitForFinished(0) && m_shell.state() == QProcess::Running; }
    QString LogText() const { return QString::fromLocal8Bit(ReadFile(Log())); }

    // The X display of the session's XWayland (a process of its group, whose
    // first argument names it); -1 before it runs. Its lock files, which lie
    // in the machine's /tmp, are noted to go when the session ends.
    int XDisplayNumber() {
        const pid_t group = static_cast<pid_t>(m_shell.processId());
        for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            if (pid.toInt() <= 0 || ::getpgid(pid.toInt()) != group)
                continue;
            const QList<QByteArray> args =
                ReadFile(QStringLiteral("/proc/") + pid + QStringLiteral("/cmdline")).split('\0');
            if (args.size() < 2 || !args[0].endsWith("Xwayland") || !args[1].startsWith(':'))
                continue;
            for (const QString& lock : QDir(QStringLiteral("/tmp"))
                                           .entryList({QStringLiteral(".X*-lock")},
                                                      QDir::Files | QDir::Hidden | QDir::System)) {
                const QString path = QStringLiteral("/tmp/") + lock;
                const int owner = ReadFile(path).trimmed().toInt();
                if (owner > 0 && ::getpgid(owner) == group)
                    m_locks.insert(path, ReadFile(path));
            }
            return args[1].mid(1).toInt();
        }
        return -1;
    }

    void SetEnvironment(const QString& desktop, int display, const QString& socket) {
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.remove(QStringLiteral("LD_PRELOAD"));
        m_env.remove(QStringLiteral("XAUTHORITY"));
        m_env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":%1").arg(display));
        m_env.insert(QStringLiteral("WAYLAND_DISPLAY"), m_runtime + QLatin1Char('/') + socket);
        m_env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
        m_env.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), desktop);
        m_env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), BusAddress());
    }

    bool NameOwned(const char* name) {
        QDBusConnection bus = Bus();
        if (!bus.isConnected())
            return false;
        const QDBusReply<bool> owned = bus.interface()->isServiceRegistered(QLatin1String(name));
        return owned.isValid() && owned.value();
    }

    bool Fail(std::string why) {
        m_why = std::move(why);
        return false;
    }

    QTemporaryDir m_dir;
    QString m_runtime;
    QProcessEnvironment m_env;

  private:
    QString Log() const { return m_dir.filePath(QStringLiteral("session.log")); }
    QString BusConfig() const { return m_dir.filePath(QStringLiteral("bus.conf")); }
    QString BusAddress() const {
        return QStringLiteral("unix:path=") + m_runtime + QStringLiteral("/bus");
    }

    void Stop() {
        if (!m_started)
            return;
        QDBusConnection::disconnectFromBus(
            QStringLiteral("private-session-%1").arg(quintptr(this)));
        KillGroup(m_shell);
        // The lock files the compositor left behind, as it left them.
        for (auto it = m_locks.cbegin(); it != m_locks.cend(); ++it)
            if (ReadFile(it.key()) == it.value())
                QFile::remove(it.key());
        m_started = false;
    }

    QString m_user, m_netns;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
    QProcess m_shell;
    QMap<QString, QByteArray> m_locks;
    bool m_started = false;
    std::string m_why;
};

} // namespace e2e

#endif
