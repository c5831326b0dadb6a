/*
 * Supplies the tick count and sleeping from one of two clocks: the system's monotonic one, or a
 * process-wide test value that TestClock switches on and off through shared atomics.
 */
#include "platform/Tick.h"

#include <atomic>
#include <ctime>
#include <thread>

namespace pavix {
namespace {
std::atomic<bool> g_testClockOn{false};
std::atomic<Tick> g_testNow{0};
} // namespace

Tick GetTickCount() {
    if (g_testClockOn.load(std::memory_order_acquire))
        return g_testNow.load(std::memory_order_acquire);
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const auto ms = static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
                    static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
    // Keeps the low 32 bits: 4294967296 ms becomes 0, the wrap that TicksSince allows for.
    return static_cast<Tick>(ms);
}

void Sleep(std::uint32_t ms) {
    if (g_testClockOn.load(std::memory_order_acquire)) {
        g_testNow.fetch_add(ms, std::memory_order_acq_rel);
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

TestClock::TestClock(Tick start) {
    // The value goes in before the flag, so a thread that sees the test clock on also sees its
    // start value.
    g_testNow.store(start, std::memory_order_release);
    g_testClockOn.store(true, std::memory_order_release);
}
TestClock::~TestClock() {
    g_testClockOn.store(false, std::memory_order_release);
}
void TestClock::Set(Tick now) {
    g_testNow.store(now, std::memory_order_release);
}
void TestClock::Advance(std::uint32_t ms) {
    g_testNow.fetch_add(ms, std::memory_order_acq_rel);
}
Tick TestClock::Now() const {
    return g_testNow.load(std::memory_order_acquire);
}

} // namespace pavix
