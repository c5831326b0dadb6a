#pragma once
// What the application read at start-up for the clock window; the app fills it.
#include <QString>
#include <cstdint>

namespace pavix::clock {

struct ClockSettings {
    int onTop = 0;                   // [User] OnTop
    std::uint8_t transparency = 255; // [User] Transparency
    QString clockText;
    int clockValue = 0;
    int clockPositionX = -9999999; // -9999999: no position saved
    int clockPositionY = -9999999;
    bool startedWithArguments = false; // the program was given command-line arguments
};

} // namespace pavix::clock
