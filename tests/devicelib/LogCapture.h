#pragma once
// The device library's log lines, debug ones included, while an object of
// this class lives: "W text" for warnings, "D text" for debug lines.
#include "devicelib/TessaroLog.h"

#include <mutex>
#include <string>
#include <vector>

namespace devtest {

class CapturedLog {
  public:
    CapturedLog() {
        std::lock_guard lock(Mutex());
        Store().clear();
        tessaro::SetLogSink(&kSink);
    }
    ~CapturedLog() { tessaro::SetLogSink(nullptr); }
    static std::vector<std::string> Lines() {
        std::lock_guard lock(Mutex());
        return Store();
    }
    static std::vector<std::string> Warnings() {
        std::vector<std::string> out;
        for (const std::string& line : Lines())
            if (line.rfind("W ", 0) == 0)
                out.push_back(line.substr(2));
        return out;
    }

  private:
    // The library logs from its listener threads too.
    static std::mutex& Mutex() {
        static std::mutex mutex;
        return mutex;
    }
    static std::vector<std::string>& Store() {
        static std::vector<std::string> lines;
        return lines;
    }
    static constexpr tessaro::LogSink kSink{
        [](tessaro::LogLevel) { return true; },
        [](tessaro::LogLevel level, const char* line) {
            std::lock_guard lock(Mutex());
            Store().push_back((level == tessaro::LogLevel::Warning ? "W " : "D ") +
                              std::string(line));
        }};
};

} // namespace devtest
