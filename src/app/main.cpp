// pavix: the tablet's desktop companion. With --command, --overlay-letter or
// --overlay-command it hands one request to the running copy and exits.
#include "app/CPavixApp.h"
#include "app/RemoteCommand.h"
#include "platform/MessageBox.h"

#include <QApplication>

#include <cstdio>
#include <cstring>

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: pavix [--command ID | --overlay-letter C | --overlay-command N]\n");
    return 2;
}

// Returns -1 when argv holds no request for the running copy.
int HandOver(int argc, char** argv) {
    if (argc < 2)
        return -1;
    const char* option = argv[1];
    const char* verb = nullptr;
    if (std::strcmp(option, "--command") == 0)
        verb = "command";
    else if (std::strcmp(option, "--overlay-letter") == 0)
        verb = "overlay-letter";
    else if (std::strcmp(option, "--overlay-command") == 0)
        verb = "overlay-command";
    else
        return -1;
    if (argc != 3)
        return Usage();
    const pavix::RemoteRequest request =
        pavix::ParseRemoteLine(QByteArray(verb) + ' ' + QByteArray(argv[2]));
    if (request.kind == pavix::RemoteRequest::Invalid)
        return Usage();
    QString error;
    if (!pavix::SendRemoteRequest(request, &error)) {
        std::fprintf(stderr, "pavix: %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (const int handed = HandOver(argc, argv); handed >= 0)
        return handed;

    pavix::CPavixApp theApp;
    // A second copy ends here, silently, before it opens any window or file.
    if (!theApp.TakeInstanceLock()) {
        const QString why = theApp.InstanceLockFailure();
        if (why.isEmpty())
            return 0;
        // No copy runs, and none can: say why instead of vanishing.
        std::fprintf(stderr, "pavix: cannot start: %s\n", why.toLocal8Bit().constData());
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
