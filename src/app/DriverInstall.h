#pragma once
// The two driver steps of the start-up. USB: the receiver's udev access rule,
// installed once and remembered as [Misc] DriverInstalled. Video: the screen
// capture engine, asked at every start on systems that use the step.
#include <QString>
#include <functional>

namespace pavix {

class CIniFile;

// The rule file shipped in the "UsbDriver" folder.
inline constexpr const char* kReceiverRuleFile = "70-pavix-receiver.rules";
inline constexpr const char* kUdevRulesFolder = "/etc/udev/rules.d";
// What the rule installs: the receiver 0x0138:0x0138 reachable by the seat's user.
QString ReceiverRuleText();

// The USB step. driverFolder holds the shipped rule; rulesFolder is where udev
// reads rules. Returns 1 when the step ran (the marker is then 1).
int InstallUsbDriver(CIniFile& config, const QString& driverFolder,
                     const QString& rulesFolder = QString::fromLatin1(kUdevRulesFolder));

// The capture engine's two driver calls (the media library's by default).
struct VideoDriverEngine {
    std::function<int()> isDriverInstalled;
    std::function<int(const QString& folder, int seconds)> installDriver;
};
// Boxes captioned with the application title; tests replace it.
using DriverMessage = std::function<void(unsigned stringId, unsigned style)>;

// The video step: installs from exeDirectory + "/VideoDriver" (waiting up to
// 180 s) and, in edition 6, tells the user about a first installation.
void InstallVideoDriver(const VideoDriverEngine& engine, const QString& exeDirectory, int edition,
                        const DriverMessage& show);

} // namespace pavix
