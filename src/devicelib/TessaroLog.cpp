/*
 * Formats log lines for the current sink and remembers which failures have been reported.
 * LogWarning and LogDebug both go through Emit, which asks the sink before formatting.
 * FirstFailure and Recovered share g_failing under its lock, with g_failingCount as a copy of its
 * size that can be read without it.
 */
#include "devicelib/TessaroLog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <set>

namespace tessaro {
namespace {

bool DefaultEnabled(LogLevel level) {
    return level == LogLevel::Warning;
}

void DefaultWrite(LogLevel, const char* line) {
    std::fprintf(stderr, "pavix.devicelib: %s\n", line);
}

constexpr LogSink kDefaultSink{&DefaultEnabled, &DefaultWrite};
std::atomic<const LogSink*> g_sink{&kDefaultSink};

void Emit(LogLevel level, const char* format, va_list args) {
    const LogSink* sink = g_sink.load(std::memory_order_acquire);
    if (!sink->enabled(level))
        return;
    // Longer lines are cut to 511 characters; vsnprintf still terminates them.
    char line[512];
    std::vsnprintf(line, sizeof line, format, args);
    sink->write(level, line);
}

std::mutex g_failingLock;
// std::less<> lets Recovered look up a string_view without building a string.
std::set<std::string, std::less<>> g_failing;
// Lets the many successes skip the lock while nothing fails.
std::atomic<int> g_failingCount{0};

} // namespace

void SetLogSink(const LogSink* sink) {
    g_sink.store(sink ? sink : &kDefaultSink, std::memory_order_release);
}

void LogWarning(const char* format, ...) {
    va_list args;
    va_start(args, format);
    Emit(LogLevel::Warning, format, args);
    va_end(args);
}

void LogDebug(const char* format, ...) {
    va_list args;
    va_start(args, format);
    Emit(LogLevel::Debug, format, args);
    va_end(args);
}

bool FirstFailure(std::string_view key) {
    std::lock_guard lock(g_failingLock);
    if (!g_failing.emplace(key).second)
        return false;
    // Updated while the lock is held, so the count follows the set in order.
    g_failingCount.store(int(g_failing.size()));
    return true;
}

void Recovered(std::string_view key) {
    if (g_failingCount.load() == 0)
        return;
    std::lock_guard lock(g_failingLock);
    auto it = g_failing.find(key);
    if (it == g_failing.end())
        return;
    g_failing.erase(it);
    g_failingCount.store(int(g_failing.size()));
}

} // namespace tessaro
