#pragma once
// Byte 0 of a receiver packet. The receiver sends these values (and the
// simulator stands in for it), so they never change. Header-only, without
// Qt: the simulator includes it too.
#include <cstdint>

namespace pavix {

// What a report from the receiver carries.
enum class ReportKind : std::uint8_t {
    CommandReply = 0, // acknowledgement, and a channel change's result
    HotKeys = 1,
    PadTrack = 2,   // touch pad pen sample
    Unused = 3,     // carries nothing this program uses
    BoardTrack = 5, // touch board pen sample
    DeviceType = 15,
    ScanHeader = 16, // touch frame header
    ScanBaseline = 17,
    ScanHalf = 18,
};

// Reports of a kind above this are dropped before the dispatcher; unnamed
// kinds up to it reach the dispatcher, which ignores them.
constexpr std::uint8_t kLastReportKind = 19;

// Byte 0 of every packet the program writes.
constexpr std::uint8_t kCommandPacketType = 0;

constexpr std::uint8_t KindByte(ReportKind kind) {
    return static_cast<std::uint8_t>(kind);
}

} // namespace pavix
