#pragma once
// The driver step of the start-up: the receiver's udev access rule,
// installed once and remembered as [Misc] DriverInstalled. (The screen needs
// no driver here: the capture engine reads the X server directly.)
#include <QString>

namespace pavix {

class CIniFile;

// The rule file shipped in the "UsbDriver" folder.
inline constexpr const char* kReceiverRuleFile = "70-pavix-receiver.rules";
inline constexpr const char* kUdevRulesFolder = "/etc/udev/rules.d";
// Where a package puts the same rule.
inline constexpr const char* kPackagedRule = "/usr/lib/udev/rules.d/70-pavix.rules";
// What the rule installs: the receiver 0x0138:0x0138 reachable by the seat's user.
QString ReceiverRuleText();

// The USB step. driverFolder holds the shipped rule; rulesFolder is where udev
// reads rules; packagedRule is a package's copy (empty: none looked for).
// Returns 1 when the rule is in place and the marker was set; 0 leaves the
// step for the next start.
int InstallUsbDriver(CIniFile& config, const QString& driverFolder,
                     const QString& rulesFolder = QString::fromLatin1(kUdevRulesFolder),
                     const QString& packagedRule = QString::fromLatin1(kPackagedRule));

// What to tell a user whose receiver is there but cannot be opened.
QString ReceiverAccessAdvice(const QString& driverFolder);
// Whether a receiver 0138:0138 is on the bus (sysfs device folders).
bool ReceiverPresentOnBus(const QString& sysfsDevices = QStringLiteral("/sys/bus/usb/devices"));

} // namespace pavix
