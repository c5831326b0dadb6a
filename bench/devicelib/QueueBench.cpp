// Messages per second and round-trip latency of 16-byte track events between
// two processes: the shared-memory queue side by side with a UNIX-domain
// datagram socket pair. The ratio of each pair is printed at the end.
//
// Round trips are measured receiver to receiver on both sides: the thread
// that receives a reply is the one that sends the next request. For the
// socket that is the benchmark thread blocked in recv; for the queue it is
// the listener thread, whose target handles the reply where it runs, as the
// program's own targets do. Each timed iteration is a rally of kRounds round
// trips, timed on both sides from its first reply to its last: the queue's
// benchmark thread starts a rally and is woken at its end, two wake-ups
// that are no round trip and on a loaded machine cost as much as dozens of
// them. Times are printed per round trip.
// A failed write or an echo that never comes ends the run with an error
// that says which of the two it was; the program then exits non-zero.
#include "devicelib/tessaro.h"

#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr unsigned kMsg = 0xC777;
constexpr int kBatch = 1000;
constexpr int kRounds = 1000;
// Byte 14 of a track event: 0 = count only, 1 = echo it back.
constexpr std::uint8_t kEcho = 1;
// Far beyond any echo, even on a loaded machine: past it the echo is gone.
constexpr auto kEchoWait = std::chrono::seconds(20);
constexpr std::uint32_t kWriteTimeout = 5000;

void TrackEvent(std::uint8_t* m, std::uint32_t i, std::uint8_t echo) {
    std::memset(m, 0, 16);
    m[0] = 2;
    std::memcpy(m + 2, &i, 4);
    m[14] = echo;
    m[15] = 1;
}

// Runs a callback on the listener thread and lets another thread wait for it.
class Signal : public ITessaroTarget {
  public:
    using Fn = void (*)(void*, const std::uint8_t*, std::uint32_t);
    Signal(Fn fn = nullptr, void* ctx = nullptr) : m_fn(fn), m_ctx(ctx) {}
    std::intptr_t SendMessage(unsigned, std::uintptr_t w, std::intptr_t l) override {
        if (m_fn)
            m_fn(m_ctx, reinterpret_cast<const std::uint8_t*>(l), static_cast<std::uint32_t>(w));
        std::lock_guard<std::mutex> lock(m_lock);
        // Only the awaited message wakes the waiter: a wake-up per message
        // would cost the listener a system call and the waiter a turn.
        if (++m_count == m_awaited)
            m_cv.notify_all();
        return 0;
    }
    int PostMessage(unsigned, std::uintptr_t, std::intptr_t) override { return 0; }
    int IsWindow() const override { return 1; }
    void PumpMessages() override {}
    // False when the count was not reached in time, or Abort was called.
    bool WaitCount(long n) {
        std::unique_lock<std::mutex> lock(m_lock);
        m_awaited = n;
        bool reached = m_cv.wait_for(lock, kEchoWait, [&] { return m_count >= n || m_aborted; });
        return reached && !m_aborted;
    }
    // Ends the wait at once: the callback cannot go on.
    void Abort() {
        std::lock_guard<std::mutex> lock(m_lock);
        m_aborted = true;
        m_cv.notify_all();
    }
    long Count() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_count;
    }

  private:
    Fn m_fn;
    void* m_ctx;
    std::mutex m_lock;
    std::condition_variable m_cv;
    long m_count = 0;
    long m_awaited = -1;
    bool m_aborted = false;
};

// The other process's side of the queue: echoes flagged events back. A
// failed echo write is reported as its result code on the status pipe.
struct PeerSide {
    CShmQueue reply;
    int statusFd;
};

[[noreturn]] void QueuePeer(const std::string& in, const std::string& out, int readyFd) {
    PeerSide side{{}, readyFd};
    Signal target(
        [](void* ctx, const std::uint8_t* m, std::uint32_t len) {
            auto* peer = static_cast<PeerSide*>(ctx);
            if (len == 16 && m[14] == kEcho) {
                int rc = peer->reply.Write(m, 16, kWriteTimeout);
                if (rc != 0) {
                    char code = static_cast<char>(rc);
                    [[maybe_unused]] ssize_t n = write(peer->statusFd, &code, 1);
                }
            }
        },
        &side);
    CShmQueue& reply = side.reply;
    CShmQueue server;
    if (server.Create(in, &target, kMsg, 128, 128) != 0)
        _exit(3);
    while (reply.Open(out) != 0)
        usleep(1000);
    char ok = 1;
    if (write(readyFd, &ok, 1) != 1)
        _exit(4);
    for (;;)
        pause();
}

struct QueuePair {
    std::string in, out;
    Signal replies;
    CShmQueue server, client;
    pid_t child = -1;
    int status = -1; // the peer's failed echo writes

    // Why no echo came: the peer's failed write, or what the two queues'
    // counters say about where the message went.
    std::string WhyNoEcho() const {
        char code = 0;
        if (read(status, &code, 1) == 1)
            return "the peer's echo write failed with code " + std::to_string(code);
        auto counters = [](const CShmQueue& q) {
            auto field = [&](int off) {
                std::uint32_t v;
                std::memcpy(&v, q.View() + off, 4);
                return std::to_string(v);
            };
            return "written " + field(CShmQueue::kHdrWritten) + ", read " +
                   field(CShmQueue::kHdrRead) + ", used slots " + field(CShmQueue::kHdrUsedCount);
        };
        return "no echo and no failed write: outgoing queue " + counters(client) + "; echo queue " +
               counters(server);
    }

    // fn/ctx run on the listener for every reply (see Signal).
    explicit QueuePair(Signal::Fn fn = nullptr, void* ctx = nullptr) : replies(fn, ctx) {
        // Fresh names for every pair: the killed peer of the last pair leaves
        // its client count, and so its file, behind; a peer that opened that
        // dead queue instead of ours saw every echo write refused.
        static int pairs = 0;
        std::string tag = std::to_string(getpid()) + "-" + std::to_string(++pairs);
        in = "bench-in-" + tag;
        out = "bench-out-" + tag;
        int ready[2];
        if (pipe(ready) != 0)
            std::abort();
        // Fork while this process has no other thread yet.
        child = fork();
        if (child == 0)
            QueuePeer(in, out, ready[1]);
        if (server.Create(out, &replies, kMsg, 128, 128) != 0)
            std::abort();
        char ok;
        if (read(ready[0], &ok, 1) != 1 || client.Open(in) != 0)
            std::abort();
        close(ready[1]);
        status = ready[0];
        fcntl(status, F_SETFL, O_NONBLOCK);
    }
    ~QueuePair() {
        close(status);
        client.Close();
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        server.Close();
    }
};

struct SocketPair {
    int fd[2] = {-1, -1};
    pid_t child = -1;
    SocketPair() {
        if (socketpair(AF_UNIX, SOCK_DGRAM, 0, fd) != 0)
            std::abort();
        child = fork();
        if (child == 0) {
            close(fd[0]);
            std::uint8_t m[16];
            for (;;) {
                ssize_t n = recv(fd[1], m, sizeof m, 0);
                if (n == 16 && m[14] == kEcho)
                    send(fd[1], m, 16, 0);
                if (n <= 0)
                    _exit(0);
            }
        }
        close(fd[1]);
    }
    ~SocketPair() {
        close(fd[0]);
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
};

void Fail(benchmark::State& state, const std::string& why) {
    std::fprintf(stderr, "QueueBench: %s\n", why.c_str());
    state.SkipWithError(why.c_str());
}

bool Written(benchmark::State& state, int rc) {
    if (rc != 0)
        Fail(state, "write failed with code " + std::to_string(rc));
    return rc == 0;
}

bool Sent(benchmark::State& state, ssize_t n) {
    if (n != 16)
        Fail(state, std::string("socket send or receive failed: ") + std::strerror(errno));
    return n == 16;
}

// Sending sides are created before timing; the other process runs only its
// receive loop. Only the benchmark thread exists when we fork.
void BM_QueueThroughput(benchmark::State& state) {
    QueuePair pair;
    std::uint8_t m[16];
    long acks = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            TrackEvent(m, static_cast<std::uint32_t>(i), i + 1 == kBatch ? kEcho : 0);
            if (!Written(state, pair.client.Write(m, 16, kWriteTimeout)))
                return;
        }
        if (!pair.replies.WaitCount(++acks))
            return Fail(state, pair.WhyNoEcho());
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_SocketThroughput(benchmark::State& state) {
    SocketPair pair;
    std::uint8_t m[16];
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            TrackEvent(m, static_cast<std::uint32_t>(i), i + 1 == kBatch ? kEcho : 0);
            if (!Sent(state, send(pair.fd[0], m, 16, 0)))
                return;
        }
        if (!Sent(state, recv(pair.fd[0], m, 16, 0)))
            return;
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

std::int64_t Now() {
    return std::chrono::steady_clock::now().time_since_epoch().count();
}

// A rally's time from its first reply to its last, scaled to kRounds trips.
double RallySeconds(std::int64_t first, std::int64_t last) {
    using Tick = std::chrono::steady_clock::duration;
    const double s = std::chrono::duration<double>(Tick(last - first)).count();
    return s * kRounds / (kRounds - 1);
}

// The listener's side of a rally: each reply sends the next request until
// the rally's requests are spent. A failed write stops the rally and ends
// the benchmark thread's wait with the code.
struct Rally {
    QueuePair* pair = nullptr;
    std::atomic<long> left{0};
    std::atomic<int> failed{0};
    std::uint32_t sent = 0;
    // Steady-clock times of the rally's first and last reply.
    std::atomic<std::int64_t> first{0}, last{0};

    static void OnReply(void* ctx, const std::uint8_t*, std::uint32_t len) {
        auto* r = static_cast<Rally*>(ctx);
        if (len != 16)
            return;
        const long left = r->left.fetch_sub(1);
        if (left == kRounds)
            r->first = Now();
        if (left <= 1) {
            r->last = Now();
            return;
        }
        std::uint8_t m[16];
        TrackEvent(m, ++r->sent, kEcho);
        int rc = r->pair->client.Write(m, 16, kWriteTimeout);
        if (rc != 0) {
            r->failed = rc;
            r->pair->replies.Abort();
        }
    }
};

void BM_QueueRoundTrip(benchmark::State& state) {
    Rally rally;
    QueuePair pair(&Rally::OnReply, &rally);
    rally.pair = &pair;
    std::uint8_t m[16];
    long replies = 0;
    for (auto _ : state) {
        // The listener is idle between rallies: it alone touches the counter then.
        rally.left = kRounds;
        TrackEvent(m, ++rally.sent, kEcho);
        if (!Written(state, pair.client.Write(m, 16, kWriteTimeout)))
            return;
        replies += kRounds;
        if (!pair.replies.WaitCount(replies)) {
            if (rally.failed != 0)
                return Fail(state, "write failed with code " + std::to_string(rally.failed.load()));
            return Fail(state, pair.WhyNoEcho());
        }
        state.SetIterationTime(RallySeconds(rally.first, rally.last));
    }
    state.SetItemsProcessed(state.iterations() * kRounds);
}

void BM_SocketRoundTrip(benchmark::State& state) {
    SocketPair pair;
    std::uint8_t m[16];
    std::uint32_t i = 0;
    for (auto _ : state) {
        std::int64_t first = 0;
        for (int k = 0; k < kRounds; ++k) {
            TrackEvent(m, i++, kEcho);
            if (!Sent(state, send(pair.fd[0], m, 16, 0)) ||
                !Sent(state, recv(pair.fd[0], m, 16, 0)))
                return;
            if (k == 0)
                first = Now();
        }
        state.SetIterationTime(RallySeconds(first, Now()));
    }
    state.SetItemsProcessed(state.iterations() * kRounds);
}

BENCHMARK(BM_QueueThroughput)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SocketThroughput)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QueueRoundTrip)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SocketRoundTrip)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Prints the usual table, then queue time / socket time for each pair.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (r.error_occurred)
                m_failed = true;
        for (const Run& r : runs)
            // Single runs, or the median when repetitions are asked for.
            if (r.iterations > 0 &&
                (r.run_type == Run::RT_Iteration || r.aggregate_name == "median"))
                m_time[r.run_name.function_name] = r.real_accumulated_time / double(r.iterations);
    }
    bool Failed() const { return m_failed; }
    void PrintRatios() {
        Ratio("Throughput", kBatch, "message");
        Ratio("RoundTrip", kRounds, "round trip");
    }

  private:
    void Ratio(const std::string& what, int perIteration, const char* unit) {
        auto q = m_time.find("BM_Queue" + what), s = m_time.find("BM_Socket" + what);
        if (q == m_time.end() || s == m_time.end() || s->second <= 0)
            return;
        const double scale = 1e6 / perIteration;
        std::printf("%s: queue %.3f us, socket %.3f us per %s, queue/socket = %.2f\n", what.c_str(),
                    q->second * scale, s->second * scale, unit, q->second / s->second);
    }
    std::map<std::string, double> m_time;
    bool m_failed = false;
};

} // namespace

int main(int argc, char** argv) {
    // The queues live in the user's runtime folder, on tmpfs in a desktop
    // session; without one, measure in a private tmpfs folder of our own.
    std::string scratch;
    if (!std::getenv("XDG_RUNTIME_DIR")) {
        char tmpl[] = "/dev/shm/pavix-bench-XXXXXX";
        if (mkdtemp(tmpl)) {
            scratch = tmpl;
            setenv("XDG_RUNTIME_DIR", tmpl, 1);
        }
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    if (!scratch.empty()) {
        std::string rm = "rm -rf '" + scratch + "'";
        [[maybe_unused]] int rc = std::system(rm.c_str());
    }
    return reporter.Failed() ? 1 : 0;
}
