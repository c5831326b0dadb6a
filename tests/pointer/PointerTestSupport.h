#pragma once
// Shared helpers of the pointer tests: the recorded mouse buttons and moves,
// and a fixture that touches a pointer on the test clock.
#include "platform/InputRecords.h"
#include "platform/Tick.h"
#include "support/RecordingInjector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace pavix::test {

constexpr std::uint32_t kButtonFlags = MOUSEEVENTF_LEFTDOWN | MOUSEEVENTF_LEFTUP |
                                       MOUSEEVENTF_RIGHTDOWN | MOUSEEVENTF_RIGHTUP |
                                       MOUSEEVENTF_MIDDLEDOWN | MOUSEEVENTF_MIDDLEUP;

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

constexpr std::uint32_t LD = MOUSEEVENTF_LEFTDOWN | MOUSEEVENTF_ABSOLUTE;
constexpr std::uint32_t LU = MOUSEEVENTF_LEFTUP | MOUSEEVENTF_ABSOLUTE;
constexpr std::uint32_t RD = MOUSEEVENTF_RIGHTDOWN | MOUSEEVENTF_ABSOLUTE;
constexpr std::uint32_t RU = MOUSEEVENTF_RIGHTUP | MOUSEEVENTF_ABSOLUTE;

// A pointer of one device id on a hand-driven clock, with every record kept.
template <class Pointer> class TouchFixture : public ::testing::Test {
  protected:
    TouchFixture(std::uint32_t id, Tick start) : clock(start), m_id(id) {}

    int Down(int x, int y) { return pointer.OnPenReport(m_id, x, y, 0, 0, 8); }
    int Up() { return pointer.OnPenReport(m_id, 0, 0, 0, 0, 0); }
    // A touch of the given length with reports every 20 ms, then pen up.
    void Touch(int x, int y, Tick duration, int dxPerReport = 0) {
        const Tick start = clock.Now();
        int i = 0;
        for (Tick t = 0; t < duration; t = clock.Now() - start) {
            Down(x + dxPerReport * i++, y);
            clock.Set(start + std::min<Tick>(t + 20, duration));
        }
        Up();
    }

    TestClock clock; // before the pointer, which reads the clock when made
    RecordingInjector injector;
    Pointer pointer;

  private:
    std::uint32_t m_id;
};

} // namespace pavix::test
