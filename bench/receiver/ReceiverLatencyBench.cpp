// Latency from the simulated receiver making a report available to the
// report sink receiving it on the reading thread, beside the floor of any
// such path: a bare condition-variable hand-off between two threads.
#include "SimControl.h"
#include "receiver/CReceiverLink.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

class NoTimers final : public pavix::ITimerHost {
  public:
    void SetTimer(int, unsigned) override {}
    void KillTimer(int) override {}
};

class StampSink final : public pavix::IReportSink {
  public:
    // Runs on the thread that delivers the report. The stamp is taken here, so the waiting
    // thread's wake-up is not part of the latency.
    void DispatchReport(const std::uint8_t*) override {
        std::lock_guard lock(m_mutex);
        m_received = Clock::now();
        ++m_count;
        m_cv.notify_one();
    }
    // The count is a running total, so a report that lands before this call still satisfies the
    // wait instead of being lost.
    Clock::time_point WaitFor(unsigned count) {
        std::unique_lock lock(m_mutex);
        m_cv.wait(lock, [&] { return m_count >= count; });
        return m_received;
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    unsigned m_count = 0;
    Clock::time_point m_received;
};

void Report(benchmark::State& state, std::vector<double>& us) {
    if (us.empty())
        return;
    std::sort(us.begin(), us.end());
    // With 20000 samples, sorted, this takes index 10000, the upper of the two middle values; p99
    // takes index 19800.
    state.counters["median_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
}

void BM_ReceiverLinkReportToSink(benchmark::State& state) {
    char reply[128];
    pavix_sim_command("reset", reply, sizeof reply);
    pavix::DispatchFlags flags;
    StampSink sink;
    NoTimers timers;
    pavix::NoReceiverLinkHost owner;
    // The link is declared after the flags, sink, timers and owner it is given, so it is destroyed
    // before them.
    pavix::CReceiverLink link(flags, sink, timers, owner, nullptr);
    if (!link.OpenReceiverAtStart() || !link.StartReadingThread()) {
        state.SkipWithError("simulated receiver not available");
        return;
    }
    std::vector<double> us;
    unsigned sent = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        pavix_sim_command("pad 0x80000001 1000 2000 1", reply, sizeof reply);
        // Expects each pad command to yield one report: the first pass waits for a total of 1, the
        // second for 2. A missing report would block here for good.
        auto end = sink.WaitFor(++sent);
        double seconds = std::chrono::duration<double>(end - start).count();
        state.SetIterationTime(seconds);
        us.push_back(seconds * 1e6);
    }
    link.StopReadingThread();
    Report(state, us);
}
BENCHMARK(BM_ReceiverLinkReportToSink)->UseManualTime()->Iterations(20000);

void BM_ReferenceThreadHandoff(benchmark::State& state) {
    std::mutex mutex;
    std::condition_variable toReader, toMain;
    bool ready = false, stop = false;
    unsigned count = 0;
    Clock::time_point received;
    std::thread reader([&] {
        std::unique_lock lock(mutex);
        for (;;) {
            // Waiting releases the mutex, which the reader otherwise holds. Since ready is set
            // under that mutex, a notify sent before the wait begins is not missed.
            toReader.wait(lock, [&] { return ready || stop; });
            if (stop)
                return;
            ready = false;
            // Stamped before the count rises and under the same lock, so the main thread reads
            // this hand-off's time. The wake-up back to it is not measured.
            received = Clock::now();
            ++count;
            toMain.notify_one();
        }
    });
    std::vector<double> us;
    unsigned sent = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        {
            std::lock_guard lock(mutex);
            ready = true;
        }
        toReader.notify_one();
        std::unique_lock lock(mutex);
        // Before each hand-off sent equals count, so one increment by the reader ends the wait.
        toMain.wait(lock, [&] { return count > sent; });
        ++sent;
        double seconds = std::chrono::duration<double>(received - start).count();
        state.SetIterationTime(seconds);
        us.push_back(seconds * 1e6);
    }
    {
        std::lock_guard lock(mutex);
        // Set under the mutex so the reader cannot miss it between testing its predicate and
        // sleeping, which would leave join waiting forever.
        stop = true;
    }
    toReader.notify_one();
    reader.join();
    Report(state, us);
}
BENCHMARK(BM_ReferenceThreadHandoff)->UseManualTime()->Iterations(20000);

} // namespace

BENCHMARK_MAIN();
