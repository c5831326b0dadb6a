// The program's GUI, loaded by pavix once the command line asks for no
// more than a start: the tray, the overlay and everything they bring.
#include "app/CPavixApp.h"
#include "app/ShellEntry.h"
#include "platform/MessageBox.h"
#include "platform/PlatformLog.h"
#include "platform/SessionBus.h"
#include "platform/SessionKind.h"

#include <QApplication>

namespace {

// A Wayland session without XWayland: we are an X11 client, so nothing can
// work. Said on standard error, and in a box through Wayland where Qt can.
int ReportNoXWayland(int argc, char** argv) {
    const QString display = qEnvironmentVariable("DISPLAY");
    const QString why =
        QStringLiteral("Pavix cannot start: this Wayland session has no XWayland (%1). Pavix "
                       "runs as an X11 client; install XWayland (Debian: the xwayland package) "
                       "and enable it in the compositor, or log in to an X11 session.")
            .arg(display.isEmpty() ? QStringLiteral("DISPLAY is not set")
                                   : QStringLiteral("no X server answers at %1").arg(display));
    qCWarning(lcPavix, "%s", qUtf8Printable(why));
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "wayland;offscreen");
        QApplication app(argc, argv);
        if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
            pavix::ShowMessageBox(nullptr, why, QStringLiteral("Pavix"), pavix::MB_ICONERROR,
                                  [](int) { QCoreApplication::exit(1); });
            app.exec();
        }
    }
    return 1;
}

} // namespace

int pavix_shell_main(int argc, char** argv) {
    // Before Qt's tray icon or accessibility bridge looks for a bus.
    pavix::DecideSessionBus();

    // In a Wayland session we run under XWayland: Qt must pick xcb before
    // the application object exists.
    const pavix::SessionStart session =
        pavix::PlanSessionStart(pavix::ReadSessionEnvironment(), &pavix::XServerReachable);
    if (session.xwaylandMissing)
        return ReportNoXWayland(argc, argv);
    if (session.forceXcb)
        qputenv("QT_QPA_PLATFORM", "xcb");

    pavix::CPavixApp theApp;
    // A second copy ends here, silently, before it opens any window or file.
    if (!theApp.TakeInstanceLock()) {
        const QString why = theApp.InstanceLockFailure();
        if (why.isEmpty())
            return 0;
        // No copy runs, and none can: say why instead of vanishing.
        qCWarning(lcPavix, "cannot start: %s", qUtf8Printable(why));
        if (!qEnvironmentVariableIsEmpty("XDG_CURRENT_DESKTOP")) {
            QApplication app(argc, argv);
            pavix::ShowMessageBox(nullptr, QStringLiteral("Pavix cannot start: %1").arg(why),
                                  QStringLiteral("Pavix"), pavix::MB_ICONERROR,
                                  [](int) { QCoreApplication::exit(1); });
            app.exec();
        }
        return 1;
    }

    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Pavix"));
    app.setQuitOnLastWindowClosed(false);
    return theApp.InitInstance();
}
