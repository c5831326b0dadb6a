/*
 * Reduces a recording of injected input to button events, bare flags or a move count, which tests
 * can compare with short literals. The helpers only read the injector, so they can be called
 * repeatedly on one recording.
 */
#pragma once
// Shared helpers of the pointer tests: the recorded mouse buttons and moves.
#include "platform/InputRecords.h"
#include "platform/RecordingInjector.h"

#include <cstdint>
#include <vector>

namespace pavix::test {

constexpr std::uint32_t kButtonFlags = MOUSEEVENTF_LEFTDOWN | MOUSEEVENTF_LEFTUP |
                                       MOUSEEVENTF_RIGHTDOWN | MOUSEEVENTF_RIGHTUP |
                                       MOUSEEVENTF_MIDDLEDOWN | MOUSEEVENTF_MIDDLEUP;

// The defaulted comparison covers flags and position, so whole event lists can be compared with
// ==.
struct MouseEvent {
    std::uint32_t flags;
    int x, y;
    bool operator==(const MouseEvent&) const = default;
};

// Mouse records that press or release a button, in order.
inline std::vector<MouseEvent> Buttons(const RecordingInjector& inj) {
    std::vector<MouseEvent> out;
    for (const InputRecord& r : inj.Records())
        if (r.type == InputKind::Mouse && (r.mi.dwFlags & kButtonFlags))
            out.push_back({r.mi.dwFlags, r.mi.dx, r.mi.dy});
    return out;
}

// A record that carries both a move and a button flag counts here and also appears in Buttons.
inline int CountMoves(const RecordingInjector& inj) {
    int n = 0;
    for (const InputRecord& r : inj.Records())
        if (r.type == InputKind::Mouse && (r.mi.dwFlags & MOUSEEVENTF_MOVE))
            ++n;
    return n;
}

inline std::vector<std::uint32_t> ButtonFlags(const RecordingInjector& inj) {
    std::vector<std::uint32_t> out;
    for (const MouseEvent& e : Buttons(inj))
        out.push_back(e.flags);
    return out;
}

// Buttons keeps the full flag word, so these expected values must include the absolute bit to
// compare equal.
constexpr std::uint32_t LD = MOUSEEVENTF_LEFTDOWN | MOUSEEVENTF_ABSOLUTE;
constexpr std::uint32_t LU = MOUSEEVENTF_LEFTUP | MOUSEEVENTF_ABSOLUTE;
constexpr std::uint32_t RD = MOUSEEVENTF_RIGHTDOWN | MOUSEEVENTF_ABSOLUTE;
constexpr std::uint32_t RU = MOUSEEVENTF_RIGHTUP | MOUSEEVENTF_ABSOLUTE;

} // namespace pavix::test
