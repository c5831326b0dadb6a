#ifndef PAVIX_TESTS_E2E_KWIN_SESSION_H
#define PAVIX_TESTS_E2E_KWIN_SESSION_H
// A headless KWin session private to one test: kwin_wayland with a virtual
// output and XWayland. The installed binary carries a file capability that
// an unprivileged start is refused with, so a plain copy of it runs. Its
// screen cannot be read here (its portal cannot share the virtual output),
// so tests look at the X stacking, which KWin keeps for the windows that
// bypass it. Where it cannot run, Start says why and returns false.
//
// Include it after the Qt headers: it brings in Xlib.
#include "PrivateSession.h"

namespace e2e {

class KWinSession : public PrivateSession {
  public:
    bool Start(QSize size = {1920, 1080}) {
        const QString installed = QStandardPaths::findExecutable(QStringLiteral("kwin_wayland"));
        if (installed.isEmpty())
            return Fail("kwin_wayland is not installed (Debian: kwin-wayland)");
        for (const char* tool : {"xhost", "nsenter"})
            if (!HaveProgram(tool))
                return Fail(std::string(tool) +
                            " is not installed (Debian: x11-xserver-utils, util-linux)");
        if (!Prepare("kwin_wayland"))
            return false;
        const QString copy = Folder(QStringLiteral("kwin_wayland"));
        if (!QFile::copy(installed, copy))
            return Fail("cannot copy kwin_wayland");
        ::chmod(copy.toLocal8Bit().constData(), 0755);
        if (!Launch(ScriptStart("KDE") + AsUser("KDE") + " " + copy.toLocal8Bit() +
                    " --virtual --width " + QByteArray::number(size.width()) + " --height " +
                    QByteArray::number(size.height()) +
                    " --xwayland --socket wayland-kwin --no-lockscreen &\n"))
            return false;
        // Up once its XWayland runs and KWin manages it.
        int display = -1;
        Display* x = nullptr;
        const bool up = WaitFor(
            [&] {
                if (!Running())
                    return true;
                if (display < 0 && (display = XDisplayNumber()) >= 0) {
                    SetEnvironment(QStringLiteral("KDE"), display, QStringLiteral("wayland-kwin"));
                    AdmitTest(display);
                }
                if (display >= 0 && !x)
                    x = OpenX();
                return x && !WindowProperty(x, DefaultRootWindow(x), "_NET_SUPPORTING_WM_CHECK",
                                            XA_WINDOW)
                                 .empty();
            },
            60000);
        if (x)
            XCloseDisplay(x);
        if (!up || !Running() || !x)
            return Fail("headless kwin_wayland does not come up here:\n" +
                        LogText().right(2000).toStdString());
        return true;
    }

  private:
    // XWayland admits only KWin's user: that user lets the test (root) in.
    void AdmitTest(int display) {
        QProcess xhost;
        xhost.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        xhost.start(QStringLiteral("nsenter"),
                    {QStringLiteral("--net=") + NetNamespace(), QStringLiteral("runuser"),
                     QStringLiteral("-u"), UserName(), QStringLiteral("--"), QStringLiteral("env"),
                     QStringLiteral("DISPLAY=:%1").arg(display), QStringLiteral("xhost"),
                     QStringLiteral("+si:localuser:root")});
        if (!xhost.waitForFinished(10000))
            xhost.kill();
        xhost.waitForFinished(3000);
    }
};

} // namespace e2e

#endif
