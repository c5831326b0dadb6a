// pavix-tablet [--socket PATH]: drives a running simulator by hand.
#include "SimLog.h"
#include "TabletWindow.h"

#include <QApplication>
#include <QCommandLineParser>

#include <unistd.h>

namespace {
// The same place the simulator chooses.
QString DefaultSocketPath() {
    QByteArray explicitPath = qgetenv("PAVIX_SIM_SOCKET");
    if (!explicitPath.isEmpty())
        return QString::fromLocal8Bit(explicitPath);
    QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty())
        return QString::fromLocal8Bit(runtime) + QStringLiteral("/pavix-receiver-sim");
    return QStringLiteral("/tmp/pavix-receiver-sim-%1").arg(getuid());
}
} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Virtual tablet for the Pavix receiver simulator"));
    parser.addHelpOption();
    QCommandLineOption socket(QStringLiteral("socket"), QStringLiteral("Simulator socket path."),
                              QStringLiteral("path"), DefaultSocketPath());
    parser.addOption(socket);
    parser.process(app);
    // Without XInput 2 or a mouse of its own (Xvfb, XTest-only servers) the
    // pen is the drag on the dark area.
    tablet::RawMouse rawMouse;
    if (!rawMouse.Open())
        qCInfo(lcSim, "pen-as-mouse not available: %s", qPrintable(rawMouse.Problem()));
    TabletWindow window(parser.value(socket), &rawMouse);
    window.show();
    return app.exec();
}
