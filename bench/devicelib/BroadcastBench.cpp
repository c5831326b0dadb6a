// What one frozen client costs the others: a broadcaster with a live client
// in this process and, when asked, a second client in a process of its own
// that is stopped (SIGSTOP) as soon as it has registered, so its queue fills
// and stays full.
//
// BM_SendRound: the time of one SendTrackEventToAllClient, the call the
// reading thread makes for every pen sample.
// BM_LiveSamples: a receiver delivers 200 samples a second for 3 s to a
// reading thread that broadcasts each; "got" counts the samples the live
// client has 1 s after the last one was delivered (of "sent"), "backlog" the
// samples still waiting for the reading thread when the last one came.
#include "devicelib/tessaro.h"

#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

constexpr char kFrozenMode[] = "--frozen-client";

class Counter : public ITessaroTarget {
  public:
    std::intptr_t SendMessage(unsigned, std::uintptr_t, std::intptr_t) override {
        ++count;
        return 0;
    }
    int PostMessage(unsigned, std::uintptr_t, std::intptr_t) override { return 0; }
    int IsWindow() const override { return 1; }
    void PumpMessages() override {}
    std::atomic<long> count{0};
};

// The broadcaster's window: routes registrations as the program's does.
class BroadcasterWindow : public ITessaroTarget {
  public:
    CKeloTransceiver* transceiver = nullptr;
    std::intptr_t SendMessage(unsigned, std::uintptr_t w, std::intptr_t l) override {
        transceiver->HandleBroadcasterMessage(w, l);
        return 0;
    }
    int PostMessage(unsigned, std::uintptr_t, std::intptr_t) override { return 0; }
    int IsWindow() const override { return 1; }
    void PumpMessages() override {}
};

[[noreturn]] void FrozenClientMain() {
    Counter target;
    CKeloTransceiver client;
    if (!client.Create(&target, 0))
        _exit(3);
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;)
        pause();
}

// A client process, registered and then stopped.
class FrozenClient {
  public:
    FrozenClient() {
        int fds[2];
        if (pipe(fds) != 0)
            std::abort();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        std::string exe = "/proc/self/exe", mode = kFrozenMode;
        char* argv[] = {exe.data(), mode.data(), nullptr};
        if (posix_spawn(&m_pid, exe.c_str(), &actions, nullptr, argv, environ) != 0)
            std::abort();
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        char line[16] = {};
        if (read(fds[0], line, sizeof line - 1) <= 0 || std::strncmp(line, "ready", 5) != 0)
            std::abort();
        close(fds[0]);
        kill(m_pid, SIGSTOP);
    }
    ~FrozenClient() {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }

  private:
    pid_t m_pid = -1;
};

struct Session {
    BroadcasterWindow window;
    CKeloTransceiver broadcaster;
    Counter live;
    CKeloTransceiver liveClient;
    std::unique_ptr<FrozenClient> frozen;

    explicit Session(bool withFrozen) {
        window.transceiver = &broadcaster;
        if (!broadcaster.Create(&window, 1) || !liveClient.Create(&live, 0))
            std::abort();
        if (withFrozen)
            frozen = std::make_unique<FrozenClient>();
        const std::size_t clients = withFrozen ? 2 : 1;
        while (broadcaster.Clients().size() != clients)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Fill the frozen client's queue (128 slots) before anything is timed.
        // Paced by the live client, whose queue must not fill meanwhile.
        for (int i = 0; withFrozen && i < 140; ++i) {
            Send(i);
            WaitForLive(i + 1, std::chrono::seconds(1));
        }
    }
    int Send(int i) { return broadcaster.SendTrackEventToAllClient(0x1234, i, i, 1, 1); }
    void WaitForLive(long n, std::chrono::milliseconds within) {
        const auto until = std::chrono::steady_clock::now() + within;
        while (live.count < n && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
};

void BM_SendRound(benchmark::State& state) {
    Session session(state.range(0) != 0);
    const long base = session.live.count;
    int i = 0;
    for (auto _ : state) {
        session.Send(i++);
        // Let the live client catch up now and then: its queue never fills.
        if (i % 32 == 0) {
            state.PauseTiming();
            session.WaitForLive(base + i, std::chrono::seconds(1));
            state.ResumeTiming();
        }
    }
}

void BM_LiveSamples(benchmark::State& state) {
    constexpr int kSamples = 600;
    constexpr auto kPeriod = std::chrono::milliseconds(5);
    for (auto _ : state) {
        Session session(state.range(0) != 0);
        const long before = session.live.count;
        std::mutex lock;
        std::condition_variable cv;
        std::deque<int> pending;
        bool done = false;
        std::thread reading([&] {
            for (;;) {
                std::unique_lock<std::mutex> l(lock);
                cv.wait(l, [&] { return done || !pending.empty(); });
                if (pending.empty())
                    return;
                int sample = pending.front();
                pending.pop_front();
                l.unlock();
                session.Send(sample);
            }
        });
        auto next = std::chrono::steady_clock::now();
        for (int i = 0; i < kSamples; ++i) {
            next += kPeriod;
            std::this_thread::sleep_until(next);
            std::lock_guard<std::mutex> l(lock);
            pending.push_back(i);
            cv.notify_one();
        }
        std::size_t backlog;
        {
            std::lock_guard<std::mutex> l(lock);
            backlog = pending.size();
        }
        std::this_thread::sleep_for(std::chrono::seconds(1));
        state.counters["got"] = double(session.live.count - before);
        state.counters["sent"] = kSamples;
        state.counters["backlog"] = double(backlog);
        {
            std::lock_guard<std::mutex> l(lock);
            pending.clear();
            done = true;
        }
        cv.notify_one();
        reading.join();
    }
}

BENCHMARK(BM_SendRound)
    ->ArgName("frozen")
    ->Arg(0)
    ->Arg(1)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LiveSamples)
    ->ArgName("frozen")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], kFrozenMode) == 0)
        FrozenClientMain();
    // A private session of our own, so a running pavix is left alone.
    char tmpl[] = "/tmp/pavix-broadcast-bench-XXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    setenv("XDG_RUNTIME_DIR", tmpl, 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::string rm = std::string("rm -rf '") + tmpl + "'";
    [[maybe_unused]] int rc = std::system(rm.c_str());
    return 0;
}
