#include "app/DriverInstall.h"

#include "app/AppLog.h"
#include "app/CIniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

namespace pavix {

namespace {

const QString kMisc = QStringLiteral("Misc");
const QString kDriverInstalled = QStringLiteral("DriverInstalled");

bool HoldsTheRule(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) &&
           QString::fromUtf8(file.readAll()) == ReceiverRuleText();
}

// Writes the rule where udev reads it and asks udev to apply it to a
// receiver already plugged in. Only an administrator may write there; for
// anyone else this fails and changes nothing. True when the rule is there.
bool InstallRule(const QString& rulesFolder) {
    const QString target = rulesFolder + '/' + QLatin1String(kReceiverRuleFile);
    if (HoldsTheRule(target))
        return true;
    if (!QFileInfo(rulesFolder).isDir() || !QFileInfo(rulesFolder).isWritable()) {
        qCDebug(lcApp, "not an administrator: the receiver's rule is not written to %s",
                qUtf8Printable(rulesFolder));
        return false;
    }
    QSaveFile file(target);
    if (file.open(QIODevice::WriteOnly))
        file.write(ReceiverRuleText().toUtf8());
    if (!file.isOpen() || !file.commit()) {
        qCWarning(lcApp, "system: cannot write the receiver's rule %s: %s", qUtf8Printable(target),
                  qUtf8Printable(file.errorString()));
        return false;
    }
    // udev is told only about its own folder.
    const QString udevadm = QStandardPaths::findExecutable(QStringLiteral("udevadm"));
    if (!udevadm.isEmpty() && rulesFolder == QLatin1String(kUdevRulesFolder)) {
        QProcess::execute(udevadm, {QStringLiteral("control"), QStringLiteral("--reload")});
        QProcess::execute(udevadm,
                          {QStringLiteral("trigger"), QStringLiteral("--subsystem-match=usb"),
                           QStringLiteral("--attr-match=idVendor=0138")});
    }
    return true;
}

} // namespace

QString ReceiverRuleText() {
    return QStringLiteral(
        "# Pavix: give the user at the seat access to the pen tablet's USB receiver.\n"
        "SUBSYSTEM==\"usb\", ATTR{idVendor}==\"0138\", ATTR{idProduct}==\"0138\", "
        "MODE=\"0660\", TAG+=\"uaccess\"\n");
}

int InstallUsbDriver(CIniFile& config, const QString& driverFolder, const QString& rulesFolder,
                     const QString& packagedRule) {
    if (config.GetBool(kMisc, kDriverInstalled, 0))
        return 0;
    // The shipped rule marks a complete install; without it the step runs
    // again at the next start.
    const QString shipped = driverFolder + '/' + QLatin1String(kReceiverRuleFile);
    if (!QFileInfo(shipped).isFile())
        return 0;
    // A package installs its own rule; then there is nothing to write.
    // Otherwise the rule written is the program's own text, not the file's
    // contents: what runs as the administrator is never taken from a folder
    // others might write. Until the rule is in place the step is not done,
    // so a later start as administrator can still install it.
    if (!(!packagedRule.isEmpty() && QFileInfo(packagedRule).isFile()) && !InstallRule(rulesFolder))
        return 0;
    config.WriteBool(kMisc, kDriverInstalled, 1);
    return 1;
}

QString ReceiverAccessAdvice(const QString& driverFolder) {
    return QStringLiteral("The USB receiver is plugged in, but this user may not open it. "
                          "Install its access rule once as administrator:\n"
                          "  sudo cp \"%1/%2\" %3/\n"
                          "  sudo udevadm control --reload && sudo udevadm trigger\n"
                          "then plug the receiver in again.")
        .arg(driverFolder, QLatin1String(kReceiverRuleFile), QLatin1String(kUdevRulesFolder));
}

bool ReceiverPresentOnBus(const QString& sysfsDevices) {
    // What the kernel lists, readable by anyone, whatever the access rule.
    const QDir dir(sysfsDevices);
    for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        auto read = [&](const char* attr) {
            QFile f(dir.filePath(name + '/' + QLatin1String(attr)));
            return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed() : QByteArray();
        };
        if (read("idVendor") == "0138" && read("idProduct") == "0138")
            return true;
    }
    return false;
}

} // namespace pavix
