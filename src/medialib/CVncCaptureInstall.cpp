// Driver set-up over the capture engine: on X11 there is nothing to install
// when the server can be mirrored; an installer in the folder is still run
// when it cannot, and the folder goes once the mirror is there.
#include "medialib/velora.h"

#include "medialib/PortalMirror.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>

#include <chrono>
#include <thread>

int CVncCapture::IsDriverInstalled() {
    // A Wayland session asks the portal, never the X11 engine.
    return FindMirrorDevice(MakeMirrorEngine()->EnumDevices()) >= 0;
}

int CVncCapture::InstallDriver(const QString& folder, int seconds) {
    int result = IsDriverInstalled();
    if (!result) {
        const QString installer = folder + QStringLiteral("/setupdrv");
        if (QFileInfo(installer).isExecutable())
            QProcess::startDetached(installer, {QStringLiteral("installs")}, folder);
        QElapsedTimer timer;
        timer.start();
        // Polled without running events: nothing may re-enter the caller.
        while (!(result = IsDriverInstalled()) && timer.elapsed() < qint64(seconds) * 1000)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!result)
            return 0;
    }
    if (!folder.isEmpty())
        QDir(folder).removeRecursively();
    return result;
}
