#pragma once
// The device library's own log. There is no Qt here, so each line goes to a
// sink the program may set (pavix routes it into its pavix.devicelib
// category); until then warnings go to standard error as
// "pavix.devicelib: ...". Lines say whose fault a failure is: "device bug:",
// "client bug:" (a peer program), "system:" (the OS refused), else plain.
#include <string>
#include <string_view>

namespace tessaro {

enum class LogLevel { Debug, Warning };

struct LogSink {
    // Asked before a line is formatted, so unwanted debug lines cost little.
    bool (*enabled)(LogLevel level);
    void (*write)(LogLevel level, const char* line);
};

// Null restores the default. The sink is not copied: it must outlive every
// thread of the library that may log.
void SetLogSink(const LogSink* sink);

void LogWarning(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogDebug(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A failure retried again and again is told once: true the first time the
// key fails, false while it keeps failing, until Recovered(key).
bool FirstFailure(std::string_view key);
void Recovered(std::string_view key);

} // namespace tessaro
