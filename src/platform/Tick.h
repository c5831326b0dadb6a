#pragma once
// Milliseconds since boot as an unsigned 32-bit count; take intervals by
// unsigned subtraction so the wrap after 49 days does no harm.
#include <cstdint>

namespace pavix {

using Tick = std::uint32_t;

// The current tick: the monotonic clock, or the test clock while one is installed.
Tick GetTickCount();

// Sleeps for ms milliseconds; under the test clock it advances that clock instead.
void Sleep(std::uint32_t ms);

inline std::uint32_t TicksSince(Tick start) {
    return GetTickCount() - start;
}

// A hand-driven clock for tests of time windows: while installed, GetTickCount
// returns its value and Sleep advances it.
class TestClock {
  public:
    explicit TestClock(Tick start = 1000);
    ~TestClock();
    TestClock(const TestClock&) = delete;
    TestClock& operator=(const TestClock&) = delete;

    void Set(Tick now);
    void Advance(std::uint32_t ms);
    Tick Now() const;
};

} // namespace pavix
