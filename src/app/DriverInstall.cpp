#include "app/DriverInstall.h"

#include "app/CIniFile.h"
#include "platform/MessageBox.h"

#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

namespace pavix {

namespace {

enum : unsigned { IDS_SETUP_FIRST = 136, IDS_SETUP_DONE = 137, IDS_SETUP_FAILED = 138 };

const QString kMisc = QStringLiteral("Misc");
const QString kDriverInstalled = QStringLiteral("DriverInstalled");

// Writes the rule where udev reads it and asks udev to apply it to a
// receiver already plugged in. Only an administrator may write there; for
// anyone else this fails quietly and changes nothing.
void InstallRule(const QString& rulesFolder) {
    if (!QFileInfo(rulesFolder).isDir() || !QFileInfo(rulesFolder).isWritable())
        return;
    QSaveFile file(rulesFolder + '/' + QLatin1String(kReceiverRuleFile));
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(ReceiverRuleText().toUtf8());
    if (!file.commit())
        return;
    // udev is told only about its own folder.
    const QString udevadm = QStandardPaths::findExecutable(QStringLiteral("udevadm"));
    if (udevadm.isEmpty() || rulesFolder != QLatin1String(kUdevRulesFolder))
        return;
    QProcess::execute(udevadm, {QStringLiteral("control"), QStringLiteral("--reload")});
    QProcess::execute(udevadm, {QStringLiteral("trigger"), QStringLiteral("--subsystem-match=usb"),
                                QStringLiteral("--attr-match=idVendor=0138")});
}

} // namespace

QString ReceiverRuleText() {
    return QStringLiteral(
        "# Pavix: give the user at the seat access to the pen tablet's USB receiver.\n"
        "SUBSYSTEM==\"usb\", ATTR{idVendor}==\"0138\", ATTR{idProduct}==\"0138\", "
        "MODE=\"0660\", TAG+=\"uaccess\"\n");
}

int InstallUsbDriver(CIniFile& config, const QString& driverFolder, const QString& rulesFolder) {
    if (config.GetBool(kMisc, kDriverInstalled, 0))
        return 0;
    // The shipped rule marks a complete install; without it the step runs
    // again at the next start.
    const QString shipped = driverFolder + '/' + QLatin1String(kReceiverRuleFile);
    if (!QFileInfo(shipped).isFile())
        return 0;
    // The rule written is the program's own text, not the file's contents:
    // what runs as the administrator is never taken from a folder others
    // might write.
    InstallRule(rulesFolder);
    config.WriteBool(kMisc, kDriverInstalled, 1);
    return 1;
}

void InstallVideoDriver(const VideoDriverEngine& engine, const QString& exeDirectory, int edition,
                        const DriverMessage& show) {
    if (!engine.isDriverInstalled || !engine.installDriver)
        return;
    const bool tell = edition == 6 && show;
    bool firstRun = false;
    if (!engine.isDriverInstalled()) {
        firstRun = true;
        if (tell)
            show(IDS_SETUP_FIRST, MB_ICONINFORMATION);
    }
    engine.installDriver(exeDirectory + QStringLiteral("/VideoDriver"), 180);
    if (firstRun && tell) {
        if (engine.isDriverInstalled())
            show(IDS_SETUP_DONE, MB_ICONINFORMATION);
        else
            show(IDS_SETUP_FAILED, MB_ICONERROR);
    }
}

} // namespace pavix
