#pragma once
// Shared pieces of the receiver link tests: the simulator's command channel,
// hand-driven timers on the test clock, a report sink that records, and a
// link wired to them.
#include "SimControl.h"
#include "platform/HotPlug.h"
#include "platform/Tick.h"
#include "receiver/CReceiverLink.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace pavix::test {

// Runs a simulator command; fails the test on an "error" answer.
inline std::string Sim(const std::string& line) {
    char reply[512];
    int ok = pavix_sim_command(line.c_str(), reply, sizeof reply);
    EXPECT_EQ(ok, 1) << line << ": " << reply;
    std::string answer = reply;
    return answer.size() > 3 ? answer.substr(3) : std::string();
}

inline QCoreApplication& App() {
    static int argc = 1;
    static char name[] = "receiver_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// Waits (keeping Qt events flowing) until done() holds or about two seconds pass.
inline bool Eventually(const std::function<bool()>& done) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        if (QCoreApplication::instance())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// How often a thread of this process has given up the processor by itself.
inline long VoluntarySwitches(int tid) {
    std::ifstream status("/proc/self/task/" + std::to_string(tid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
            return std::stol(line.substr(line.find(':') + 1));
    return -1;
}

inline long SwitchesOver(int tid, int ms) {
    long before = VoluntarySwitches(tid);
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return VoluntarySwitches(tid) - before;
}

// Timers that expire only when the test moves the test clock on.
class ManualTimers final : public ITimerHost {
  public:
    void SetTimer(int id, unsigned periodMs) override {
        std::lock_guard lock(m_mutex);
        m_running[id] = {periodMs, GetTickCount() + periodMs};
        m_starts.push_back({id, periodMs});
    }
    void KillTimer(int id) override {
        std::lock_guard lock(m_mutex);
        m_running.erase(id);
    }
    bool Running(int id) {
        std::lock_guard lock(m_mutex);
        return m_running.count(id) != 0;
    }
    unsigned Period(int id) {
        std::lock_guard lock(m_mutex);
        return m_running.count(id) ? m_running[id].period : 0;
    }
    int Starts(int id) {
        std::lock_guard lock(m_mutex);
        int n = 0;
        for (auto& s : m_starts)
            n += s.first == id;
        return n;
    }
    void ClearStarts() {
        std::lock_guard lock(m_mutex);
        m_starts.clear();
    }
    // Advances clock by ms, a millisecond at a time, firing what falls due.
    void RunFor(TestClock& clock, unsigned ms, const std::function<void(int)>& fire) {
        for (unsigned i = 0; i < ms; ++i) {
            clock.Advance(1);
            std::vector<int> due;
            {
                std::lock_guard lock(m_mutex);
                for (auto& [id, t] : m_running)
                    if (int(GetTickCount() - t.due) >= 0) {
                        t.due += t.period;
                        due.push_back(id);
                    }
            }
            for (int id : due)
                fire(id);
        }
    }

  private:
    struct Entry {
        unsigned period;
        Tick due;
    };
    std::mutex m_mutex;
    std::map<int, Entry> m_running;
    std::vector<std::pair<int, unsigned>> m_starts;
};

class RecordingSink final : public IReportSink {
  public:
    using Report = std::array<std::uint8_t, kReportSize>;
    void DispatchReport(const std::uint8_t* report) override {
        if (onReport)
            onReport(report);
        std::lock_guard lock(m_mutex);
        Report r;
        std::copy(report, report + kReportSize, r.begin());
        m_reports.push_back(r);
        m_cv.notify_all();
    }
    std::vector<Report> Reports() {
        std::lock_guard lock(m_mutex);
        return m_reports;
    }
    std::size_t Count() {
        std::lock_guard lock(m_mutex);
        return m_reports.size();
    }
    void ReceiverClosed() override { ++closes; }
    std::function<void(const std::uint8_t*)> onReport;
    std::atomic<int> closes{0}; // closes the reading thread passed on

  private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<Report> m_reports;
};

struct Message {
    QString text, title, footer;
    int timeoutMs;
};

// A link over the simulator whose owner is the fixture: it records what the
// controller would see and answers from its members.
class LinkFixture : public ::testing::Test, public IReceiverLinkHost {
  protected:
    void SetUp() override { Sim("reset"); }

    // hotPlug null: a hand-fired source the test keeps in m_manual.
    void MakeLink(std::unique_ptr<IHotPlugSource> hotPlug = nullptr) {
        if (!hotPlug) {
            auto manual = std::make_unique<ManualHotPlugSource>();
            m_manual = manual.get();
            hotPlug = std::move(manual);
        }
        m_link =
            std::make_unique<CReceiverLink>(m_flags, m_sink, m_timers, *this, std::move(hotPlug));
    }

    // IReceiverLinkHost
    void SetTooltip(const QString& text) override { m_tooltips.push_back(text); }
    int EditionCode() override { return m_edition; }
    std::optional<std::uint8_t> ChannelByte() override { return m_channel; }
    bool ShowVersionWindow() override {
        ++m_versionWindows;
        return m_versionOk;
    }
    void ShowMessage(const QString& text, const QString& title, const QString& footer,
                     int ms) override {
        m_messages.push_back({text, title, footer, ms});
    }
    void FillBoardRequest(std::uint8_t request[6]) override {
        std::copy(m_request, m_request + 6, request);
    }
    bool BoardReplySeen() override { return m_replySeen; }
    bool BoardBaselineComplete() override { return m_baselineComplete; }
    // Like the decoder: the track goes 80 ms after the last scan half.
    bool ExpireBoardTrack(std::uint32_t lastScan, std::uint32_t now) override {
        m_expiries.push_back({lastScan, now});
        return now - lastScan > 80;
    }
    void ResetBoard() override { ++m_boardResets; }

    HotPlugEvent ReceiverEvent(unsigned event) {
        return {event, true, DeviceInterfaceName(kReceiverVendor, kReceiverProduct, "1-2")};
    }

    DispatchFlags m_flags;
    RecordingSink m_sink;
    ManualTimers m_timers;
    ManualHotPlugSource* m_manual = nullptr;
    std::unique_ptr<CReceiverLink> m_link;

    std::vector<QString> m_tooltips;
    std::vector<Message> m_messages;
    int m_edition = 0;
    std::uint8_t m_channel = 9;
    bool m_versionOk = true;
    int m_versionWindows = 0;
    std::uint8_t m_request[6] = {0, 254, 0, 0, 0, 0};
    bool m_replySeen = false;
    bool m_baselineComplete = false;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> m_expiries;
    int m_boardResets = 0;
};

} // namespace pavix::test
