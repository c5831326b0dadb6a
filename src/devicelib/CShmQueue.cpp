#include "devicelib/CShmQueue.h"

#include "devicelib/ITessaroTarget.h"
#include "devicelib/SessionNames.h"
#include "devicelib/ShmQueueControl.h"
#include "devicelib/TessaroLog.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <future>
#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::uint32_t kNone = 0xFFFFFFFFu;
constexpr std::uint32_t kForever = 0xFFFFFFFFu;
constexpr std::uint32_t kCountMask = 0x7FFFFFFFu;
// Far beyond any use, and rounding it up cannot wrap.
constexpr unsigned kMaxBlockSize = 1u << 24;
constexpr std::size_t kControlSize = (sizeof(ShmQueueControl) + 127) / 128 * 128;

// How long a side busy-waits before it sleeps in the kernel. A reply that
// comes back within the listener's spin costs no wake-up at all; the long
// spin is made only while messages come that close together and the last
// spin paid off: on a loaded machine spinning only delays the other side.
constexpr std::int64_t kListenerSpinNs = 50000;
constexpr std::int64_t kCloseTogetherNs = 1000000;
constexpr std::int64_t kListenerShortSpinNs = 2000;
constexpr std::int64_t kWriterSpinNs = 30000;
// How long the listener lets a stream of messages gather.
constexpr std::int64_t kGatherNs = 2000;
// After a long spin that did not pay, this many waits sleep at once before
// the next long spin tries again: both sides must spin for spinning to pay,
// and one side alone never finds out that the other has started.
constexpr int kWaitsBeforeRetry = 8;
// How often the listener looks at how many threads want a CPU.
constexpr std::int64_t kLoadCheckNs = 50'000'000;
constexpr int kLockSpins = 200;

std::uint32_t ToLittle(std::uint32_t v) {
    if constexpr (std::endian::native == std::endian::big)
        return __builtin_bswap32(v);
    return v;
}

std::uint32_t Load(const std::uint8_t* p) {
    return ToLittle(std::atomic_ref<std::uint32_t>(
                        *reinterpret_cast<std::uint32_t*>(const_cast<std::uint8_t*>(p)))
                        .load(std::memory_order_acquire));
}

void Store(std::uint8_t* p, std::uint32_t v) {
    std::atomic_ref<std::uint32_t>(*reinterpret_cast<std::uint32_t*>(p))
        .store(ToLittle(v), std::memory_order_release);
}

std::atomic_ref<std::uint32_t> Word(std::uint32_t& w) {
    return std::atomic_ref<std::uint32_t>(w);
}

std::int64_t NowNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// Busy-waits until ready() or ns have passed; true when ready.
template <class Ready> bool SpinUntil(Ready ready, std::int64_t ns) {
    if (ready())
        return true;
    if (ns <= 0)
        return false;
    const std::int64_t start = NowNs();
    for (unsigned i = 1;; ++i) {
        CpuRelax();
        if (ready())
            return true;
        // A pause takes tens of nanoseconds: look at the clock often.
        if (i % 8 == 0 && NowNs() - start >= ns)
            return false;
    }
}

// Sleeps while word still holds seen, until the monotonic deadline: how a
// writer without a doorbell (its server was gone at open) waits out its
// time. The word is in a shared mapping: the process-shared futex op.
void FutexWait(std::uint32_t& word, std::uint32_t seen, std::int64_t deadlineNs) {
    timespec until{static_cast<time_t>(deadlineNs / 1000000000),
                   static_cast<long>(deadlineNs % 1000000000)};
    syscall(SYS_futex, &word, FUTEX_WAIT_BITSET, seen, &until, nullptr, FUTEX_BITSET_MATCH_ANY);
}

// True while the machine has a CPU to spare for a spinning thread. On a
// loaded one a spinner is preempted and then waits its turn for milliseconds
// when its message comes, where a sleeper would be run at once on its wake-up.
class SpareCpu {
  public:
    bool Now(std::int64_t nowNs) {
        if (nowNs - m_checked >= kLoadCheckNs) {
            m_checked = nowNs;
            m_spare = Runnable() < m_cpus;
        }
        return m_spare;
    }

  private:
    // The kernel's count of threads running or ready to run, this one among
    // them; fourth field of /proc/loadavg ("3/412"). Unknown counts as busy.
    static long Runnable() {
        int fd = open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return LONG_MAX;
        char text[128];
        ssize_t n = read(fd, text, sizeof text - 1);
        close(fd);
        if (n <= 0)
            return LONG_MAX;
        text[n] = 0;
        long running = 0, total = 0;
        double a, b, c;
        if (std::sscanf(text, "%lf %lf %lf %ld/%ld", &a, &b, &c, &running, &total) != 5)
            return LONG_MAX;
        return running;
    }
    const long m_cpus = std::max(1L, sysconf(_SC_NPROCESSORS_ONLN));
    std::int64_t m_checked = INT64_MIN / 2;
    bool m_spare = false;
};

// Asked on every write, so kept per thread; a forked child's thread is a
// new one and asks again.
thread_local std::uint32_t t_threadId = 0;
const int g_forgetThreadIdOnFork = pthread_atfork(nullptr, nullptr, [] { t_threadId = 0; });

std::uint32_t ThreadId() {
    if (t_threadId == 0)
        t_threadId = static_cast<std::uint32_t>(syscall(SYS_gettid));
    return t_threadId;
}

timespec Deadline(std::uint32_t ms) {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    ts.tv_sec += ms / 1000;
    ts.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    if (ts.tv_nsec >= 1000000000L) {
        ts.tv_sec += 1;
        ts.tv_nsec -= 1000000000L;
    }
    return ts;
}

int TimedLock(pthread_mutex_t* m, std::uint32_t ms) {
#if defined(__SANITIZE_THREAD__)
    // The thread sanitizer knows only the wall-clock form.
    timespec until;
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += ms / 1000;
    until.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    if (until.tv_nsec >= 1000000000L) {
        until.tv_sec += 1;
        until.tv_nsec -= 1000000000L;
    }
    return pthread_mutex_timedlock(m, &until);
#else
    timespec until = Deadline(ms);
    return pthread_mutex_clocklock(m, CLOCK_MONOTONIC, &until);
#endif
}

bool InitRobustMutex(pthread_mutex_t* m) {
    pthread_mutexattr_t attr;
    if (pthread_mutexattr_init(&attr) != 0)
        return false;
    bool ok = pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED) == 0 &&
              pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST) == 0 &&
              pthread_mutex_init(m, &attr) == 0;
    pthread_mutexattr_destroy(&attr);
    return ok;
}

// Decrements a shared counter unless it is already 0.
void DecrementAboveZero(std::uint8_t* p) {
    std::atomic_ref<std::uint32_t> field(*reinterpret_cast<std::uint32_t*>(p));
    std::uint32_t v = field.load();
    while (ToLittle(v) > 0 && !field.compare_exchange_weak(v, ToLittle(ToLittle(v) - 1))) {
    }
}

void Increment(std::uint8_t* p) {
    std::atomic_ref<std::uint32_t> field(*reinterpret_cast<std::uint32_t*>(p));
    std::uint32_t v = field.load();
    while (!field.compare_exchange_weak(v, ToLittle(ToLittle(v) + 1))) {
    }
}

// True while path still names the file open as fd.
bool SameObject(int fd, const std::string& path) {
    struct stat a, b;
    return fstat(fd, &a) == 0 && lstat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

std::string SystemError(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

// Removes the doorbells of a queue file.
void UnlinkBells(const std::string& path, std::uint64_t inode) {
    unlink(QueueBell::PathFor(path, inode, QueueBell::kMessages).c_str());
    unlink(QueueBell::PathFor(path, inode, QueueBell::kSlots).c_str());
}

// ... of whatever queue file lies at path.
void UnlinkBellsOf(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        UnlinkBells(path, st.st_ino);
}

// Every mapping file starts so: the full name always begins "ShmQueue_".
constexpr char kMappingPrefix[] = "SHMQUEUE_";

} // namespace

CShmQueue::CShmQueue() = default;

CShmQueue::~CShmQueue() {
    Close();
}

void CShmQueue::OnMessage(const void*, std::uint32_t) {}

std::string CShmQueue::MappingName(const std::string& fullName) {
    std::string out = fullName;
    for (char& c : out)
        c = c == '\\' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

std::string CShmQueue::MappingPath(const std::string& fullName, std::string* error) {
    const std::string folder = tessaro::SessionFolder(error);
    if (folder.empty())
        return folder;
    return folder + "/" + tessaro::SessionFileName(MappingName(fullName));
}

std::uint32_t CShmQueue::Hdr(int offset) const {
    return Load(m_pView + offset);
}
void CShmQueue::SetHdr(int offset, std::uint32_t value) {
    Store(m_pView + offset, value);
}

std::uint32_t CShmQueue::Slot(std::uint32_t index, int offset) const {
    return Load(m_pView + std::size_t(index + 1) * m_nBlock + offset);
}

void CShmQueue::SetSlot(std::uint32_t index, int offset, std::uint32_t value) {
    Store(m_pView + std::size_t(index + 1) * m_nBlock + offset, value);
}

std::uint8_t* CShmQueue::Payload(std::uint32_t index) const {
    return m_pView + std::size_t(index + 1) * m_nBlock + kSlotPayload;
}

int CShmQueue::Create(const std::string& name, ITessaroTarget* target, unsigned messageId,
                      unsigned slotCount, unsigned blockSize) {
    if (m_pView)
        return kCreateFailed;
    m_strError.clear();
    if (name.empty())
        return kBadArgument;
    std::string full = FullName(name);
    if (full.size() > kMaxFullName)
        return kBadArgument;
    unsigned slots = slotCount == 0 ? 1024 : slotCount;
    if (slots < 64 || slots > 65536)
        return kBadArgument;
    if (blockSize > kMaxBlockSize)
        return kBadArgument;
    unsigned block = std::max(blockSize, 128u);
    block = (block + 127) / 128 * 128;

    // Always a fresh file of our own in the user's private folder: whatever
    // a crashed process left under the name goes first.
    std::string object = MappingPath(full, &m_strError);
    if (object.empty())
        return kCreateFailed;
    UnlinkBellsOf(object);
    unlink(object.c_str());
    int fd = open(object.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        m_strError = SystemError("cannot create the queue file", object);
        return kCreateFailed;
    }
    std::size_t size = std::size_t(slots + 1) * block + kControlSize;
    if (fchmod(fd, 0600) != 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) {
        m_strError = SystemError("cannot size the queue file", object);
        close(fd);
        unlink(object.c_str());
        return kCreateFailed;
    }
    m_strObject = object;
    m_strFullName = full;
    m_nSlots = slots;
    m_nBlock = block;
    m_nPayload = block - 24;
    m_bServer = 1;
    if (Attach(fd, size) != kOk) {
        m_strError = SystemError("cannot map the queue file", object);
        unlink(object.c_str());
        Detach();
        return kCreateFailed;
    }
    // Before the queue is ready: whoever opens a ready queue finds its bells.
    if (!MakeBells()) {
        unlink(object.c_str());
        Detach();
        return kCreateFailed;
    }

    ShmQueueControl* ctl = m_pControl;
    Word(ctl->messagesEvent).store(0);
    Word(ctl->listenerSleeps).store(0);
    Word(ctl->slotsEvent).store(0);
    Word(ctl->writerSleeps).store(0);
    if (!InitRobustMutex(&ctl->writeMutex) || !InitRobustMutex(&ctl->writerTurn) ||
        !InitRobustMutex(&ctl->serverAlive)) {
        m_strError = "cannot set up the queue's locks";
        unlink(object.c_str());
        Detach();
        return kCreateFailed;
    }

    std::memset(m_pView, 0, block);
    SetHdr(kHdrBlockSize, block);
    SetHdr(kHdrPayloadSize, block - 24);
    SetHdr(kHdrBlockCount, slots + 1);
    SetHdr(kHdrSlotCount, slots);
    SetHdr(kHdrFreeCount, slots);
    SetHdr(kHdrCreatorThread, ThreadId());
    // No window handle crosses processes; the server's process id stands in.
    SetHdr(kHdrWindow, static_cast<std::uint32_t>(getpid()));
    SetHdr(kHdrMessageId, messageId);
    SetHdr(kHdrSequence, 1);
    for (std::uint32_t i = 0; i < slots; ++i) {
        SetSlot(i, kSlotIndex, i);
        SetSlot(i, kSlotPrev, i == 0 ? kNone : i - 1);
        SetSlot(i, kSlotNext, i + 1 == slots ? kNone : i + 1);
        SetSlot(i, kSlotThread, 0);
        SetSlot(i, kSlotCount, 0);
        SetSlot(i, kSlotSequence, 0);
    }
    SetHdr(kHdrFreeHead, 0);
    SetHdr(kHdrFreeTail, slots - 1);
    SetHdr(kHdrUsedHead, kNone);
    SetHdr(kHdrUsedTail, kNone);
    Increment(m_pView + kHdrServers);

    m_pTarget = target;
    m_nMessageId = messageId;
    m_bStop = false;
    // The listener holds the alive mark before anyone may see the queue.
    std::promise<bool> started;
    std::future<bool> startedResult = started.get_future();
    try {
        m_bListening = true;
        m_listener = std::thread([this, &started] {
            bool ok = LockRobust(&m_pControl->serverAlive, 0, false) == kOk;
            started.set_value(ok);
            if (ok)
                Listen();
            m_bListening = false;
        });
    } catch (...) {
        m_bListening = false;
        Close();
        m_strError = "cannot start the queue's listener thread";
        return kCreateFailed;
    }
    if (!startedResult.get()) {
        Close();
        m_strError = "cannot start the queue's listener thread";
        return kCreateFailed;
    }
    std::atomic_ref<std::uint32_t>(ctl->ready)
        .store(ShmQueueControl::kReady, std::memory_order_release);
    return kOk;
}

int CShmQueue::Open(const std::string& name) {
    if (m_pView)
        return kOpenFailed;
    m_strError.clear();
    if (name.empty())
        return kBadArgument;
    std::string full = FullName(name);
    if (full.size() > kMaxFullName)
        return kBadArgument;
    std::string object = MappingPath(full, &m_strError);
    if (object.empty())
        return kOpenFailed;
    int result = OpenPath(object, full);
    // A queue whose server has gone may have no bells left; writes say so.
    if (result == kOk && !OpenBells() && IsServerAlive()) {
        const std::string why = m_strError;
        Close();
        m_strError = why;
        return kOpenFailed;
    }
    if (result == kOk)
        m_strError.clear();
    return result;
}

std::string CShmQueue::BellPath(QueueBell::Kind kind) const {
    struct stat st;
    return QueueBell::PathFor(m_strObject, fstat(m_nFd, &st) == 0 ? st.st_ino : 0, kind);
}

bool CShmQueue::MakeBells() {
    return m_messagesBell.Make(BellPath(QueueBell::kMessages), &m_strError) &&
           m_slotsBell.Make(BellPath(QueueBell::kSlots), &m_strError);
}

bool CShmQueue::OpenBells() {
    return m_messagesBell.Open(BellPath(QueueBell::kMessages), &m_strError) &&
           m_slotsBell.Open(BellPath(QueueBell::kSlots), &m_strError);
}

int CShmQueue::OpenPath(const std::string& object, const std::string& full) {
    // Non-blocking, so a fifo in the file's place cannot hold us up.
    int fd = open(object.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        const int error = errno;
        m_strError = SystemError("cannot open the queue file", object);
        // No file is no queue; a link was planted, anything else the system refused.
        if (error != ENOENT && tessaro::FirstFailure(object)) {
            if (error == ELOOP)
                tessaro::LogWarning("refused queue file %s: a symbolic link", object.c_str());
            else
                tessaro::LogWarning("system: cannot open queue file %s: %s", object.c_str(),
                                    std::strerror(error));
        }
        return kOpenFailed;
    }
    struct stat st;
    // Only a queue of our own user, closed to everyone else, is trusted.
    const bool statted = fstat(fd, &st) == 0;
    const bool ownFile =
        statted && S_ISREG(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
    if (!ownFile || st.st_size < 128) {
        m_strError = object + " is not a queue file of this user";
        // A file still being sized is a queue in the making; anything else
        // was planted in our private folder (told once while it stays).
        if (ownFile)
            tessaro::LogDebug("queue file %s is not sized yet", object.c_str());
        else if (!statted)
            tessaro::LogWarning("system: cannot look at queue file %s: %s", object.c_str(),
                                std::strerror(errno));
        else if (!S_ISREG(st.st_mode) && tessaro::FirstFailure(object))
            tessaro::LogWarning("refused queue file %s: not a regular file", object.c_str());
        else if (st.st_uid != geteuid() && tessaro::FirstFailure(object))
            tessaro::LogWarning("refused queue file %s: it belongs to user %u", object.c_str(),
                                unsigned(st.st_uid));
        else if (S_ISREG(st.st_mode) && st.st_uid == geteuid() && tessaro::FirstFailure(object))
            tessaro::LogWarning("refused queue file %s: mode %04o lets others in", object.c_str(),
                                unsigned(st.st_mode & 07777));
        close(fd);
        return kOpenFailed;
    }
    tessaro::Recovered(object);
    alignas(4) std::uint8_t head[20];
    if (pread(fd, head, sizeof head, 0) != static_cast<ssize_t>(sizeof head)) {
        close(fd);
        return kOpenFailed;
    }
    std::uint32_t block = Load(head + kHdrBlockSize);
    std::uint32_t slots = Load(head + kHdrSlotCount);
    std::size_t size = std::size_t(slots + 1) * block + kControlSize;
    if (block < 128 || block % 128 != 0 || slots < 64 || slots > 65536 ||
        Load(head + kHdrPayloadSize) != block - 24 || Load(head + kHdrBlockCount) != slots + 1 ||
        static_cast<std::size_t>(st.st_size) != size) {
        m_strError = object + " does not hold a queue";
        close(fd);
        return kOpenFailed;
    }
    m_strObject = object;
    m_strFullName = full;
    m_nSlots = slots;
    m_nBlock = block;
    m_nPayload = block - 24;
    m_bServer = 0;
    if (Attach(fd, size) != kOk) {
        Detach();
        return kOpenFailed;
    }
    if (std::atomic_ref<std::uint32_t>(m_pControl->ready).load(std::memory_order_acquire) !=
        ShmQueueControl::kReady) {
        Detach();
        return kSyncFailed;
    }
    Increment(m_pView + kHdrClients);
    return kOk;
}

// Maps the object; keeps the descriptor to recognise the object at close.
int CShmQueue::Attach(int fd, std::size_t size) {
    void* view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (view == MAP_FAILED) {
        close(fd);
        return kOpenFailed;
    }
    m_pView = static_cast<std::uint8_t*>(view);
    m_nMapSize = size;
    m_nFd = fd;
    m_pControl = reinterpret_cast<ShmQueueControl*>(m_pView + std::size_t(m_nSlots + 1) * m_nBlock);
    return kOk;
}

void CShmQueue::Detach() {
    m_messagesBell.Close();
    m_slotsBell.Close();
    if (m_pView)
        munmap(m_pView, m_nMapSize);
    if (m_nFd >= 0)
        close(m_nFd);
    m_nFd = -1;
    m_pView = nullptr;
    m_pControl = nullptr;
    m_nMapSize = 0;
    m_strFullName.clear();
    m_strObject.clear();
    m_nSlots = m_nBlock = m_nPayload = 0;
    m_bServer = 0;
    m_pTarget = nullptr;
}

int CShmQueue::Close() {
    if (m_listener.joinable()) {
        m_bStop = true;
        Word(m_pControl->messagesEvent).fetch_add(1);
        m_messagesBell.Ring();
        // The listener may be blocked delivering to a target of this thread.
        while (m_bListening) {
            if (m_pTarget)
                m_pTarget->PumpMessages();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        m_listener.join();
        m_bStop = false;
        // A writer waiting for slots finds the server gone.
        m_slotsBell.Ring();
    }
    if (!m_pView)
        return kNotAttached;
    DecrementAboveZero(m_pView + (m_bServer ? kHdrServers : kHdrClients));
    // The last user removes the file, unless its name already holds a newer queue.
    if (Hdr(kHdrServers) == 0 && Hdr(kHdrClients) == 0 && SameObject(m_nFd, m_strObject))
        unlink(m_strObject.c_str());
    msync(m_pView, m_nMapSize, MS_ASYNC);
    Detach();
    return kOk;
}

int CShmQueue::LockRobust(void* mutex, std::uint32_t timeout, bool repair, bool* ownerDied) {
    auto* m = static_cast<pthread_mutex_t*>(mutex);
    // The holders keep it for a few copies only: try a while before sleeping.
    int rc = pthread_mutex_trylock(m);
    for (int i = 0; rc == EBUSY && timeout != 0 && i < kLockSpins; ++i) {
        CpuRelax();
        rc = pthread_mutex_trylock(m);
    }
    if (rc == EBUSY && timeout == kForever)
        rc = pthread_mutex_lock(m);
    else if (rc == EBUSY && timeout != 0)
        rc = TimedLock(m, timeout);
    if (ownerDied)
        *ownerDied = rc == EOWNERDEAD;
    if (rc == EOWNERDEAD) {
        // Its holder died; the lists may be half updated.
        if (repair)
            RepairLists();
        pthread_mutex_consistent(m);
        return kOk;
    }
    if (rc == 0)
        return kOk;
    return rc == ETIMEDOUT || rc == EBUSY ? kTimeout : kSyncFailed;
}

int CShmQueue::IsServerAlive() const {
    if (!m_pView || Hdr(kHdrServers) == 0)
        return 0;
    if (m_bServer && m_bListening)
        return 1;
    // A server that died without closing leaves its count behind, but not
    // its hold on the alive mark: the kernel hands a robust mutex on when
    // its holder dies, so unlike a process id this cannot be mistaken for a
    // newer process that got the same number.
    pthread_mutex_t* mark = &m_pControl->serverAlive;
    int alive = pthread_mutex_trylock(mark);
    if (alive == EBUSY)
        return 1;
    if (alive == EOWNERDEAD)
        pthread_mutex_consistent(mark);
    if (alive == 0 || alive == EOWNERDEAD)
        pthread_mutex_unlock(mark);
    return 0;
}

int CShmQueue::RemoveIfServerGone(const std::string& name) {
    if (name.empty() || FullName(name).size() > kMaxFullName)
        return 0;
    const std::string path = MappingPath(FullName(name));
    return !path.empty() && RemovePathIfServerGone(path, FullName(name)) ? 1 : 0;
}

bool CShmQueue::RemovePathIfServerGone(const std::string& path, const std::string& full) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return errno == ENOENT;
    CShmQueue probe;
    if (probe.OpenPath(path, full) != kOk)
        return false; // not ours, or not finished yet: leave it alone
    if (probe.IsServerAlive())
        return false;
    if (SameObject(probe.m_nFd, path)) {
        UnlinkBellsOf(path);
        unlink(path.c_str());
    }
    return true;
}

int CShmQueue::RemoveDeadQueues() {
    const std::string folder = tessaro::SessionFolder();
    if (folder.empty())
        return 0;
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return 0;
    std::vector<std::string> names;
    while (dirent* entry = readdir(dir)) {
        if (std::strncmp(entry->d_name, kMappingPrefix, sizeof kMappingPrefix - 1) == 0)
            names.emplace_back(entry->d_name);
    }
    closedir(dir);
    int removed = 0;
    for (const std::string& file : names) {
        const std::string path = folder + "/" + file;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        // The full name only labels the probe; the file itself is checked.
        if (RemovePathIfServerGone(path, file) && access(path.c_str(), F_OK) != 0)
            ++removed;
    }
    return removed;
}

int CShmQueue::AcquireWriteLock(std::uint32_t timeout) {
    if (!m_pView)
        return kNotAttached;
    return LockRobust(&m_pControl->writeMutex, timeout, true);
}

void CShmQueue::ReleaseWriteLock() {
    if (m_pView)
        pthread_mutex_unlock(&m_pControl->writeMutex);
}

int CShmQueue::Write(const void* data, std::uint32_t length, std::uint32_t timeout) {
    return WriteMessage(data, length, true, kForever, timeout);
}

const char* CShmQueue::WhyNotWritten(int result) {
    switch (result) {
    case kTimeout:
        return "it stayed full (its reader does not keep up)";
    case kOutOfSlots:
    case kSyncFailed:
        return "its slot lists are damaged";
    case kNoServer:
        return "nobody serves it";
    case kOpenFailed:
        return "it cannot be opened";
    default:
        return "it refused the message";
    }
}

int CShmQueue::WriteIfRoom(const void* data, std::uint32_t length, std::uint32_t lockTimeout) {
    return WriteMessage(data, length, false, lockTimeout, lockTimeout);
}

int CShmQueue::WriteMessage(const void* data, std::uint32_t length, bool waitForSlots,
                            std::uint32_t turnTimeout, std::uint32_t timeout) {
    if (!data || length == 0)
        return kBadArgument;
    if (!m_pView)
        return kNotAttached;
    if (length >= std::uint64_t(m_nSlots - 1) * m_nBlock)
        return kBadArgument;
    if (!IsServerAlive())
        return kNoServer;
    const std::uint32_t needed = std::max<std::uint32_t>(1, (length + m_nPayload - 1) / m_nPayload);
    // A queue whose reader has stopped costs this look and nothing more.
    if (!waitForSlots && Hdr(kHdrFreeCount) < needed)
        return kTimeout;

    bool orphaned = false;
    if (LockRobust(&m_pControl->writerTurn, turnTimeout, false, &orphaned) != kOk)
        return kTimeout;
    // Its last holder died, maybe between its message and its ring, and the
    // listener sleeps until rung: ring for it.
    if (orphaned)
        m_messagesBell.Ring();
    // Only the writer whose turn it is sleeps for slots; one that died
    // asleep must not leave the reader waking nobody forever.
    Word(m_pControl->writerSleeps).store(0);
    const bool room = waitForSlots ? WaitForSlots(needed, NowNs() + std::int64_t(timeout) * 1000000)
                                   : Hdr(kHdrFreeCount) >= needed;
    if (!room) {
        pthread_mutex_unlock(&m_pControl->writerTurn);
        return IsServerAlive() ? kTimeout : kNoServer;
    }
    if (LockRobust(&m_pControl->writeMutex, timeout, true) != kOk) {
        pthread_mutex_unlock(&m_pControl->writerTurn);
        return kTimeout;
    }
    int result = CopyIn(static_cast<const std::uint8_t*>(data), length);
    if (result == kOk) {
        SetHdr(kHdrWritten, Hdr(kHdrWritten) + 1);
        SetHdr(kHdrLargest, std::max(Hdr(kHdrLargest), length));
        SetHdr(kHdrSequence, Hdr(kHdrSequence) + 1);
    }
    pthread_mutex_unlock(&m_pControl->writeMutex);
    // Still our turn: a writer that dies before its ring leaves the turn
    // orphaned, and the next writer rings.
    if (result == kOk)
        NotifyMessages();
    pthread_mutex_unlock(&m_pControl->writerTurn);
    return result;
}

bool CShmQueue::WaitForSlots(std::uint32_t needed, std::int64_t deadlineNs) {
    auto enough = [&] { return Hdr(kHdrFreeCount) >= needed; };
    // Each writing thread judges the load on its own.
    thread_local SpareCpu spare;
    if (enough() || SpinUntil(enough, spare.Now(NowNs()) ? kWriterSpinNs : 0))
        return true;
    auto sleeps = Word(m_pControl->writerSleeps);
    auto event = Word(m_pControl->slotsEvent);
    while (NowNs() < deadlineNs) {
        const std::uint32_t seen = event.load();
        sleeps.store(1);
        // Pairs with the fence in NotifySlots: either we see the freed slots
        // or the reader sees us asleep.
        std::atomic_thread_fence(std::memory_order_seq_cst);
        if (!enough() && event.load() == seen) {
            if (m_slotsBell.IsOpen())
                m_slotsBell.Wait(static_cast<int>((deadlineNs - NowNs() + 999999) / 1000000));
            else
                FutexWait(m_pControl->slotsEvent, seen, deadlineNs);
        }
        sleeps.store(0);
        if (enough())
            return true;
        // A closed server frees no more slots.
        if (!IsServerAlive())
            return false;
    }
    return enough();
}

namespace {
// Rings once per sleep: the first notifier clears the flag, so writers that
// follow while the woken side waits for its CPU make no system call.
void RingIfAsleep(std::uint32_t& sleeps, const QueueBell& bell) {
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (Word(sleeps).load() != 0 && Word(sleeps).exchange(0) != 0)
        bell.Ring();
}
} // namespace

void CShmQueue::NotifyMessages() {
    Word(m_pControl->messagesEvent).fetch_add(1);
    RingIfAsleep(m_pControl->listenerSleeps, m_messagesBell);
}

void CShmQueue::NotifySlots() {
    Word(m_pControl->slotsEvent).fetch_add(1);
    RingIfAsleep(m_pControl->writerSleeps, m_slotsBell);
}

bool CShmQueue::WaitForMessages(std::int64_t spinNs) {
    auto ready = [this] { return m_bStop || Hdr(kHdrUsedCount) != 0; };
    if (SpinUntil(ready, spinNs))
        return true;
    auto sleeps = Word(m_pControl->listenerSleeps);
    const std::uint32_t seen = Word(m_pControl->messagesEvent).load();
    sleeps.store(1);
    // Pairs with the fence in NotifyMessages.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (!ready() && Word(m_pControl->messagesEvent).load() == seen)
        m_messagesBell.Wait();
    sleeps.store(0);
    return false;
}

// Takes slot idx, the head of a list, off that list.
void CShmQueue::UnlinkHead(std::uint32_t idx, const SlotList& list) {
    const std::uint32_t next = Slot(idx, kSlotNext);
    SetHdr(list.head, next);
    if (next < m_nSlots)
        SetSlot(next, kSlotPrev, kNone);
    else
        SetHdr(list.tail, kNone);
    SetHdr(list.count, Hdr(list.count) - 1);
}

// Puts slot idx at the tail of a list.
void CShmQueue::AppendSlot(std::uint32_t idx, const SlotList& list) {
    const std::uint32_t tail = Hdr(list.tail);
    SetSlot(idx, kSlotPrev, tail);
    SetSlot(idx, kSlotNext, kNone);
    if (tail < m_nSlots)
        SetSlot(tail, kSlotNext, idx);
    else
        SetHdr(list.head, idx);
    SetHdr(list.tail, idx);
    SetHdr(list.count, Hdr(list.count) + 1);
}

int CShmQueue::CopyIn(const std::uint8_t* data, std::uint32_t length) {
    std::uint32_t seq = Hdr(kHdrSequence);
    std::uint32_t tid = ThreadId();
    std::uint32_t remaining = length;
    while (remaining > 0) {
        std::uint32_t idx = Hdr(kHdrFreeHead);
        if (idx >= m_nSlots || Slot(idx, kSlotIndex) != idx || Hdr(kHdrFreeCount) == 0)
            return kOutOfSlots;
        UnlinkHead(idx, kFreeList);
        AppendSlot(idx, kUsedList);

        SetSlot(idx, kSlotThread, tid);
        std::uint32_t n = std::min(m_nPayload, remaining);
        std::memcpy(Payload(idx), data + (length - remaining), n);
        remaining -= n;
        SetSlot(idx, kSlotSequence, seq);
        SetSlot(idx, kSlotCount, n | (remaining > 0 ? kContinues : 0));
    }
    return kOk;
}

int CShmQueue::Read(void* buffer, std::uint32_t* length, std::uint32_t* info, std::uint32_t* writer,
                    std::uint32_t timeout) {
    if (!length || !info)
        return kBadArgument;
    if (!m_pView)
        return kNotAttached;
    if (Hdr(kHdrFreeCount) == m_nSlots || Hdr(kHdrUsedHead) == kNone) {
        *length = 0;
        return kEmpty;
    }
    // Held for the whole read: the head message may still be being written.
    if (LockRobust(&m_pControl->writeMutex, timeout, true) != kOk)
        return kTimeout;
    const std::uint32_t freeBefore = Hdr(kHdrFreeCount);
    int result = ReadLocked(buffer, length, info, writer);
    const bool freed = Hdr(kHdrFreeCount) > freeBefore;
    pthread_mutex_unlock(&m_pControl->writeMutex);
    if (freed)
        NotifySlots();
    return result;
}

std::uint64_t CShmQueue::MessageLength(std::uint32_t idx) const {
    std::uint64_t total = 0;
    for (std::uint32_t steps = 0; steps < m_nSlots; ++steps) {
        if (idx >= m_nSlots || Slot(idx, kSlotIndex) != idx)
            return kDamaged;
        std::uint32_t count = Slot(idx, kSlotCount);
        if ((count & kCountMask) > m_nPayload)
            return kDamaged;
        total += count & kCountMask;
        if (!(count & kContinues))
            return total;
        idx = Slot(idx, kSlotNext);
    }
    return kDamaged;
}

int CShmQueue::ReadLocked(void* buffer, std::uint32_t* length, std::uint32_t* info,
                          std::uint32_t* writer) {
    std::uint32_t head = Hdr(kHdrUsedHead);
    if (Hdr(kHdrFreeCount) == m_nSlots || head == kNone) {
        *length = 0;
        return kEmpty;
    }
    if (head >= m_nSlots || Slot(head, kSlotIndex) != head) {
        *length = 0;
        return kSyncFailed;
    }
    *info = Slot(head, kSlotSequence);
    if (writer)
        *writer = Slot(head, kSlotThread);

    if (!buffer) {
        std::uint64_t total = MessageLength(head);
        if (total == kDamaged) {
            *length = 0;
            return kSyncFailed;
        }
        *length = static_cast<std::uint32_t>(total);
        return kOk;
    }

    auto* out = static_cast<std::uint8_t*>(buffer);
    const std::uint32_t capacity = *length;
    std::uint32_t copied = 0;
    std::uint32_t idx = head;
    for (std::uint32_t steps = 0;; ++steps) {
        if (steps >= m_nSlots || idx >= m_nSlots || Slot(idx, kSlotIndex) != idx) {
            *length = 0;
            return kSyncFailed;
        }
        std::uint32_t count = Slot(idx, kSlotCount);
        std::uint32_t n = count & kCountMask;
        if (n > m_nPayload) {
            *length = 0;
            return kSyncFailed;
        }
        if (copied + n > capacity) {
            std::memcpy(out + copied, Payload(idx), capacity - copied);
            std::uint64_t rest = MessageLength(idx);
            *length = rest == kDamaged ? 0 : static_cast<std::uint32_t>(rest);
            return kBufferTooSmall;
        }
        std::memcpy(out + copied, Payload(idx), n);
        copied += n;
        if (!(count & kContinues))
            break;
        idx = Slot(idx, kSlotNext);
    }
    if (capacity > copied)
        std::memset(out + copied, 0, std::min<std::uint32_t>(4, capacity - copied));
    *length = copied;
    int result = RemoveHead();
    if (result == kOk)
        SetHdr(kHdrRead, Hdr(kHdrRead) + 1);
    return result;
}

int CShmQueue::TakeMessages(std::vector<std::uint8_t>& bytes, std::vector<std::uint32_t>& lengths) {
    bytes.clear();
    lengths.clear();
    if (LockRobust(&m_pControl->writeMutex, 10, true) != kOk)
        return kTimeout;
    int result = kOk;
    // A quarter of the slots at most: a stalled target still backs the
    // writers up after little more than one queue's worth of messages.
    const std::uint32_t freeAtStart = Hdr(kHdrFreeCount);
    while (Hdr(kHdrUsedCount) != 0 &&
           (lengths.empty() || Hdr(kHdrFreeCount) - freeAtStart < m_nSlots / 4)) {
        const std::uint32_t head = Hdr(kHdrUsedHead);
        const std::uint64_t total = head == kNone ? kDamaged : MessageLength(head);
        if (total == kDamaged || total == 0) {
            // Counted but unreadable: it would be met again and again.
            if (lengths.empty())
                RepairLists();
            result = kSyncFailed;
            break;
        }
        const std::size_t at = bytes.size();
        bytes.resize(at + total);
        std::uint32_t length = static_cast<std::uint32_t>(total), info = 0;
        result = ReadLocked(bytes.data() + at, &length, &info, nullptr);
        if (result != kOk) {
            bytes.resize(at);
            break;
        }
        lengths.push_back(length);
    }
    pthread_mutex_unlock(&m_pControl->writeMutex);
    if (!lengths.empty())
        NotifySlots();
    return result;
}

// Moves the head message's slots to the free list; under the write mutex.
int CShmQueue::RemoveHead() {
    for (std::uint32_t steps = 0; steps < m_nSlots; ++steps) {
        std::uint32_t idx = Hdr(kHdrUsedHead);
        if (idx >= m_nSlots || Slot(idx, kSlotIndex) != idx)
            return kSyncFailed;
        std::uint32_t count = Slot(idx, kSlotCount);
        UnlinkHead(idx, kUsedList);
        SetSlot(idx, kSlotCount, 0);
        AppendSlot(idx, kFreeList);
        if (!(count & kContinues))
            return kOk;
    }
    return kSyncFailed;
}

// Rebuilds both lists after a holder of the write mutex died or a damaged
// chain was met: complete, committed messages stay queued in order, every
// other slot goes back to the free list.
void CShmQueue::RepairLists() {
    const std::uint32_t next = Hdr(kHdrSequence);
    std::vector<std::uint32_t> chain;
    std::vector<bool> seen(m_nSlots, false);
    for (std::uint32_t idx = Hdr(kHdrUsedHead);
         idx < m_nSlots && !seen[idx] && Slot(idx, kSlotIndex) == idx; idx = Slot(idx, kSlotNext)) {
        seen[idx] = true;
        chain.push_back(idx);
    }
    std::size_t keep = 0;
    for (std::size_t i = 0; i < chain.size();) {
        std::uint32_t seq = Slot(chain[i], kSlotSequence);
        bool complete = false;
        while (i < chain.size()) {
            std::uint32_t count = Slot(chain[i], kSlotCount);
            std::uint32_t n = count & kCountMask;
            if (n == 0 || n > m_nPayload || Slot(chain[i], kSlotSequence) != seq || seq == next)
                break;
            ++i;
            if (!(count & kContinues)) {
                complete = true;
                break;
            }
        }
        if (!complete)
            break;
        keep = i;
    }
    chain.resize(keep);

    std::vector<bool> used(m_nSlots, false);
    for (std::uint32_t idx : chain)
        used[idx] = true;
    auto link = [this](const std::vector<std::uint32_t>& list, int headField, int tailField) {
        for (std::size_t k = 0; k < list.size(); ++k) {
            SetSlot(list[k], kSlotPrev, k == 0 ? kNone : list[k - 1]);
            SetSlot(list[k], kSlotNext, k + 1 == list.size() ? kNone : list[k + 1]);
        }
        SetHdr(headField, list.empty() ? kNone : list.front());
        SetHdr(tailField, list.empty() ? kNone : list.back());
    };
    std::vector<std::uint32_t> free;
    for (std::uint32_t idx = 0; idx < m_nSlots; ++idx) {
        if (used[idx])
            continue;
        SetSlot(idx, kSlotIndex, idx);
        SetSlot(idx, kSlotCount, 0);
        free.push_back(idx);
    }
    link(chain, kHdrUsedHead, kHdrUsedTail);
    link(free, kHdrFreeHead, kHdrFreeTail);
    SetHdr(kHdrUsedCount, static_cast<std::uint32_t>(chain.size()));
    SetHdr(kHdrFreeCount, static_cast<std::uint32_t>(free.size()));
}

void CShmQueue::Listen() {
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint32_t> lengths;
    std::int64_t lastMessage = 0, gap = kCloseTogetherNs;
    bool spinPaid = true;
    int waitsToRetry = 0;
    SpareCpu spare;
    bool damageTold = false; // a broken writer would say it with every batch
    while (!m_bStop) {
        if (Hdr(kHdrUsedCount) == 0) {
            // On a busy machine sleep at once: the bell hands this CPU to
            // the writer we may just have woken, and its answer wakes us.
            if (!spare.Now(NowNs())) {
                WaitForMessages(0);
                continue;
            }
            // Spin about twice the last gap between messages, when short,
            // while spinning pays, now and then again after it did not.
            const bool spinLong = gap < kCloseTogetherNs && (spinPaid || waitsToRetry <= 0);
            if (spinLong) {
                spinPaid =
                    WaitForMessages(std::clamp(2 * gap, kListenerShortSpinNs, kListenerSpinNs));
                waitsToRetry = spinPaid ? 0 : kWaitsBeforeRetry;
            } else {
                spinPaid = WaitForMessages(kListenerShortSpinNs) && spinPaid;
                --waitsToRetry;
            }
            continue;
        }
        // While a stream flows, let it gather a little before taking: taken
        // one by one, every message would move the lists' cache lines from
        // the writer to us and back. Never on a busy machine, where the
        // writer may be waiting for this very CPU.
        const std::uint32_t gathered = m_nSlots / 8;
        if (lengths.size() > 1 && Hdr(kHdrUsedCount) < gathered && spare.Now(NowNs()))
            SpinUntil([&] { return Hdr(kHdrUsedCount) >= gathered; }, kGatherNs);
        if (TakeMessages(bytes, lengths) == kSyncFailed && !damageTold) {
            damageTold = true;
            tessaro::LogWarning("client bug: a writer left a damaged message in queue %s; the "
                                "queue was repaired",
                                m_strObject.c_str());
        }
        if (!lengths.empty()) {
            const std::int64_t now = NowNs();
            gap = now - lastMessage;
            lastMessage = now;
        }
        std::size_t at = 0;
        for (std::uint32_t length : lengths) {
            std::uint8_t* message = bytes.data() + at;
            at += length;
            if (m_pTarget && m_pTarget->IsWindow()) {
                m_nDelivering = length;
                m_pDelivering = message;
                m_pTarget->SendMessage(m_nMessageId, length,
                                       reinterpret_cast<std::intptr_t>(message));
                m_pDelivering = nullptr;
                m_nDelivering = 0;
            }
            OnMessage(message, length);
        }
    }
    pthread_mutex_unlock(&m_pControl->serverAlive);
}

int CShmQueue::IsDelivering(std::uintptr_t length, std::intptr_t message) const {
    const void* current = m_pDelivering;
    return current && reinterpret_cast<std::intptr_t>(current) == message && m_nDelivering == length
               ? 1
               : 0;
}
