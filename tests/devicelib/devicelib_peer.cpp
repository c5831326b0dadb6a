// Helper process for the multi-process queue and transceiver tests. Prints
// one line when it reaches the state the test waits for.
#include "devicelib/tessaro.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Plays one role per run, chosen by the first argument, and works on a shared queue or transceiver
// that another process uses at the same time. The writer role sends its messages and exits. The
// other roles set up their state and then call Park, which never returns, so their queue, lock or
// transceiver stays in use until the process is killed. Exit code 2 means unusable arguments, and
// 3 means the queue, lock or transceiver could not be obtained.
class NullTarget : public ITessaroTarget {
  public:
    std::intptr_t SendMessage(unsigned, std::uintptr_t, std::intptr_t) override { return 0; }
    int PostMessage(unsigned, std::uintptr_t, std::intptr_t) override { return 0; }
    int IsWindow() const override { return 1; }
    void PumpMessages() override {}
};

// Reaches the writers' lock, which the tests want to die holding.
class LockingQueue : public CShmQueue {
  public:
    using CShmQueue::AcquireWriteLock;
};

// Copies through memcpy because the fields are reached through byte pointers; values stay in host
// byte order.
std::uint32_t Get(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
void Put(std::uint8_t* p, std::uint32_t v) {
    std::memcpy(p, &v, 4);
}

// Retries for at least five seconds (500 sleeps of 10 ms), so this process may start before the
// queue exists.
int OpenRetrying(CShmQueue& q, const std::string& name) {
    for (int i = 0; i < 500; ++i) {
        if (q.Open(name) == CShmQueue::kOk)
            return 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}

[[noreturn]] void Park(const char* line) {
    std::printf("%s\n", line);
    // Without the flush the line could sit in the buffer when stdout is a pipe, since pause keeps
    // the process from exiting.
    std::fflush(stdout);
    // pause returns after a handled signal, hence the loop.
    for (;;)
        pause();
}

// Message i of writer w: its id and number, then a pattern the reader checks.
std::vector<std::uint8_t> PeerMessage(std::uint32_t w, std::uint32_t i) {
    // Sizes run from 8, the two header words alone, to 307: i = 8 gives 8 + 296 = 304, and i = 9
    // wraps to 8 + 33 = 41.
    std::vector<std::uint8_t> m(8 + (i * 37) % 300);
    Put(m.data(), w);
    Put(m.data() + 4, i);
    for (std::size_t k = 8; k < m.size(); ++k)
        m[k] = static_cast<std::uint8_t>(w + i + k);
    return m;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    std::string mode = argv[1];
    if (mode == "write" && argc == 5) {
        CShmQueue q;
        if (!OpenRetrying(q, argv[2]))
            return 3;
        auto w = static_cast<std::uint32_t>(std::atoi(argv[3]));
        int count = std::atoi(argv[4]);
        int failures = 0;
        for (int i = 0; i < count; ++i) {
            auto m = PeerMessage(w, static_cast<std::uint32_t>(i));
            if (q.Write(m.data(), static_cast<std::uint32_t>(m.size()), 5000) != CShmQueue::kOk)
                ++failures;
        }
        // Failed writes show only in this count; the exit code is still 0.
        std::printf("done %d\n", failures);
        return 0;
    }
    if (mode == "hold-lock" && argc == 3) {
        LockingQueue q;
        if (!OpenRetrying(q, argv[2]) || q.AcquireWriteLock(5000) != CShmQueue::kOk)
            return 3;
        Park("locked");
    }
    if (mode == "half-write" && argc == 3) {
        // Dies as a writer would after linking the first slot of a two-slot
        // message into the used list.
        LockingQueue q;
        if (!OpenRetrying(q, argv[2]) || q.AcquireWriteLock(5000) != CShmQueue::kOk)
            return 3;
        auto* v = const_cast<std::uint8_t*>(q.View());
        std::uint32_t b = q.BlockSize();
        std::uint32_t idx = Get(v + CShmQueue::kHdrFreeHead);
        // Slot 0 starts one block in, after the block with the header fields.
        std::uint8_t* slot = v + (idx + 1) * b;
        std::uint32_t next = Get(slot + CShmQueue::kSlotNext);
        Put(v + CShmQueue::kHdrFreeHead, next);
        // The new free head has no predecessor. This needs a second free slot, as next is used as
        // an index.
        Put(v + (next + 1) * b + CShmQueue::kSlotPrev, 0xFFFFFFFF);
        Put(v + CShmQueue::kHdrFreeCount, Get(v + CShmQueue::kHdrFreeCount) - 1);
        // Head, tail and count are overwritten, not appended to, so the used list must be empty
        // beforehand.
        Put(v + CShmQueue::kHdrUsedHead, idx);
        Put(v + CShmQueue::kHdrUsedTail, idx);
        Put(v + CShmQueue::kHdrUsedCount, 1);
        Put(slot + CShmQueue::kSlotPrev, 0xFFFFFFFF);
        Put(slot + CShmQueue::kSlotNext, 0xFFFFFFFF);
        Put(slot + CShmQueue::kSlotSequence, Get(v + CShmQueue::kHdrSequence));
        // A full payload with the continuation flag promises a second slot, yet kSlotNext above
        // ends the chain here.
        Put(slot + CShmQueue::kSlotCount, q.PayloadSize() | CShmQueue::kContinues);
        Park("locked");
    }
    if (mode == "serve" && argc == 3) {
        NullTarget target;
        CShmQueue q;
        if (q.Create(argv[2], &target, 0xC123, 64, 128) != CShmQueue::kOk)
            return 3;
        Park("ready");
    }
    if (mode == "client") {
        NullTarget target;
        CKeloTransceiver t;
        if (!t.Create(&target, 0))
            return 3;
        Park("ready");
    }
    if (mode == "broadcast") {
        NullTarget target;
        CKeloTransceiver t;
        if (!t.Create(&target, 1))
            return 3;
        Park("ready");
    }
    // Reached for an unknown mode or a wrong argument count; client and broadcast ignore extra
    // arguments.
    return 2;
}
