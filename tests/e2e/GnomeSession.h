#ifndef PAVIX_TESTS_E2E_GNOME_SESSION_H
#define PAVIX_TESTS_E2E_GNOME_SESSION_H
// A headless GNOME session private to one test: gnome-shell with a virtual
// monitor and XWayland, PipeWire and WirePlumber started first on its bus.
// /run/systemd is hidden once WirePlumber is up (gnome-shell takes an empty
// seats folder for a running logind and dies asking for it). Screenshots come
// from the screenshot portal. Where it cannot run, Start says why and returns
// false.
//
// Include it after the Qt headers: it brings in Xlib.
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QObject>
#include <QRegularExpression>
#include <QUrl>
#include <QVariantMap>

#include <memory>

#include "PrivateSession.h"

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

class GnomeSession : public PrivateSession {
  public:
    bool Start(QSize size = {1920, 1080}) {
        for (const char* tool : {"gnome-shell", "pipewire", "wireplumber", "pipewire-pulse",
                                 "wpctl", "dbus-update-activation-environment"})
            if (!HaveProgram(tool))
                return Fail(std::string(tool) +
                            " is not installed (Debian: gnome-shell, pipewire, wireplumber, "
                            "pipewire-pulse, dbus)");
        if (!QFileInfo::exists(QStringLiteral("/usr/libexec/xdg-desktop-portal-gnome")))
            return Fail("xdg-desktop-portal-gnome is not installed");
        if (!Prepare("gnome-shell"))
            return false;
        const QByteArray asUser = AsUser("GNOME");
        if (!Launch(ScriptStart("GNOME") + asUser +
                    " dbus-update-activation-environment XDG_CURRENT_DESKTOP=GNOME "
                    "WAYLAND_DISPLAY=" +
                    m_runtime.toLocal8Bit() + "/wayland-gnome\n" + asUser +
                    " pipewire &\n"
                    // WirePlumber gives up at once without PipeWire to talk to.
                    "await_ \"test -S " +
                    m_runtime.toLocal8Bit() + "/pipewire-0\"\n" + asUser +
                    " wireplumber &\nawait_ \"" + asUser +
                    " wpctl status | grep -q WirePlumber\"\n" + asUser +
                    " pipewire-pulse &\n"
                    "[ ! -d /run/systemd ] || mount -t tmpfs tmpfs /run/systemd\n" +
                    asUser + " gnome-shell --headless --wayland --virtual-monitor " +
                    QByteArray::number(size.width()) + "x" + QByteArray::number(size.height()) +
                    " --wayland-display wayland-gnome --sm-disable &\n"))
            return false;

        // Up once XWayland runs and the shell's start (which ends in the
        // overview) is over.
        int display = -1;
        const bool up = WaitFor(
            [&] {
                if (!Running())
                    return true;
                display = XDisplayNumber();
                return display >= 0 &&
                       LogText().contains(QLatin1String("GNOME Shell started at")) &&
                       NameOwned("org.gnome.Shell");
            },
            60000);
        if (!up || !Running() || display < 0)
            return Fail("headless gnome-shell does not come up here:\n" +
                        LogText().right(2000).toStdString());
        SetEnvironment(QStringLiteral("GNOME"), display, QStringLiteral("wayland-gnome"));
        const QStringList auth = QDir(m_runtime).entryList({QStringLiteral(".mutter-Xwayland*")},
                                                           QDir::Files | QDir::Hidden);
        if (auth.isEmpty())
            return Fail("mutter wrote no X authority file");
        m_env.insert(QStringLiteral("XAUTHORITY"), m_runtime + QLatin1Char('/') + auth.first());
        m_env.insert(QStringLiteral("PULSE_SERVER"),
                     QStringLiteral("unix:") + m_runtime + QStringLiteral("/pulse/native"));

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

    // Presses and releases a key (an X keysym) as the user at the keyboard
    // would, through mutter's remote desktop; false where it cannot.
    bool Key(uint keysym) {
        if (!StartRemote())
            return false;
        for (const bool pressed : {true, false})
            if (Remote().call(QStringLiteral("NotifyKeyboardKeysym"), keysym, pressed).type() !=
                QDBusMessage::ReplyMessage)
                return false;
        return true;
    }

  private:
    bool StartRemote() {
        if (m_remote.isEmpty()) {
            QDBusInterface mutter(QStringLiteral("org.gnome.Mutter.RemoteDesktop"),
                                  QStringLiteral("/org/gnome/Mutter/RemoteDesktop"),
                                  QStringLiteral("org.gnome.Mutter.RemoteDesktop"), Bus());
            const QDBusReply<QDBusObjectPath> session =
                mutter.call(QStringLiteral("CreateSession"));
            if (!session.isValid())
                return false;
            m_remote = session.value().path();
            if (Remote().call(QStringLiteral("Start")).type() != QDBusMessage::ReplyMessage)
                return false;
        }
        return true;
    }

  public:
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
        helper.setChildProcessModifier([uid = Uid(), gid = Gid()] {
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
    QDBusInterface& Remote() {
        if (!m_remoteSession || m_remoteSession->path() != m_remote)
            m_remoteSession = std::make_unique<QDBusInterface>(
                QStringLiteral("org.gnome.Mutter.RemoteDesktop"), m_remote,
                QStringLiteral("org.gnome.Mutter.RemoteDesktop.Session"), Bus());
        return *m_remoteSession;
    }

    QString m_remote;
    std::unique_ptr<QDBusInterface> m_remoteSession;
};

} // namespace e2e

#endif
