/*
 * Drives a shared-memory message queue through its calls and reads the mapped bytes to check its
 * header, slot lists and counters. Typically a server made with Create delivers to a target on its
 * listener thread while a client attached with Open writes. Tests that need messages to stay in
 * their slots first block the listener inside a delivery. Helper processes act as writers and
 * servers that can be killed at a chosen moment, to check what the survivors find. Each test has a
 * private session folder, so the queue files and doorbells it counts are its own.
 */
#include "DevicelibTestSupport.h"
#include "LogCapture.h"
#include "devicelib/CShmQueue.h"
#include "devicelib/MessageBytes.h"
#include "devicelib/QueueBell.h"

#include <chrono>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

using devtest::DirectTarget;
using devtest::Peer;
using devtest::PrivateSession;
using tessaro::GetU32;

namespace {

constexpr unsigned kMsg = 0xC321;
constexpr std::uint32_t kNone = 0xFFFFFFFFu;

// Reads a header word straight from the mapping without taking the queue's lock. While other
// threads or processes are at work a value may be about to change, so such checks poll.
std::uint32_t Hdr(const CShmQueue& q, int offset) {
    return GetU32(q.View() + offset);
}
// Block 0 is the header, so slot i starts at block i + 1: with blocks of 128 bytes, slot 2 starts
// at byte 384.
std::uint32_t Slot(const CShmQueue& q, std::uint32_t i, int offset) {
    return GetU32(q.View() + (i + 1) * q.BlockSize() + offset);
}

std::string QueuePath(const std::string& name) {
    return CShmQueue::MappingPath(CShmQueue::FullName(name));
}

// The doorbells of the queue file now under the name; none without one.
std::vector<std::string> BellPaths(const std::string& name) {
    struct stat st;
    const std::string queue = QueuePath(name);
    // The inode of the queue file is part of what gives the bell paths, so they must be worked out
    // while that file still exists. lstat looks at the name itself and does not follow a link.
    if (lstat(queue.c_str(), &st) != 0)
        return {};
    return {QueueBell::PathFor(queue, st.st_ino, QueueBell::kMessages),
            QueueBell::PathFor(queue, st.st_ino, QueueBell::kSlots)};
}

int BellFiles(const std::string& folder) {
    int n = 0;
    if (DIR* dir = opendir(folder.c_str())) {
        // Comparing at position 0 makes rfind a test for the prefix. A folder that cannot be
        // opened counts as having no bells.
        while (dirent* entry = readdir(dir))
            n += std::string(entry->d_name).rfind("QUEUEBELL_", 0) == 0;
        closedir(dir);
    }
    return n;
}

// A listener held inside its first delivery: what is written after Hold()
// stays in its slots until the latch opens.
struct HeldListener {
    // The latch and the counter come before the target because its handler uses both. Tests
    // declare this object before their queues, so the queues are destroyed first, and they open
    // the latch before that, or the listener would stay blocked.
    devtest::Latch latch;
    std::atomic<int> deliveries{0};
    DirectTarget target{[this](unsigned, const std::uint8_t*, std::uint32_t) {
        // Only the first delivery waits; those after it pass straight through once the latch is
        // open.
        if (deliveries++ == 0)
            latch.Wait();
    }};

    // Makes queue name with slots slots, opens it and gets one delivery under way.
    void Hold(CShmQueue& server, CShmQueue& client, const char* name, std::uint32_t slots) {
        // A fatal failure here leaves only this helper, so callers wrap it in
        // ASSERT_NO_FATAL_FAILURE to stop the test as well.
        ASSERT_EQ(server.Create(name, &target, kMsg, slots, 128), CShmQueue::kOk);
        ASSERT_EQ(client.Open(name), CShmQueue::kOk);
        ASSERT_EQ(client.Write("p", 1, 100), CShmQueue::kOk);
        // By now the listener has taken the first message and given its slot back, so a held queue
        // of 64 slots still has room for 64 one-slot messages.
        ASSERT_TRUE(devtest::WaitUntil([&] { return deliveries == 1; }));
    }
};

class DevicelibQueue : public ::testing::Test {
  protected:
    PrivateSession session;
};

TEST_F(DevicelibQueue, GeometryAndFreshHeader) {
    struct Case {
        // The cases show how sizes are settled: 0 slots gives 1024, a block of 100 or 0 gives 128,
        // and 129 is rounded up to 256.
        unsigned slots, block, wantSlots, wantBlock;
    } cases[] = {
        {128, 128, 128, 128}, {0, 100, 1024, 128}, {64, 129, 64, 256}, {65536, 0, 65536, 128}};
    for (const Case& c : cases) {
        DirectTarget target;
        CShmQueue q;
        ASSERT_EQ(q.Create("geo", &target, kMsg, c.slots, c.block), CShmQueue::kOk) << c.slots;
        const std::uint32_t S = c.wantSlots, B = c.wantBlock;
        EXPECT_EQ(q.SlotCount(), S);
        // The first eight words in order. A slot gives up 24 bytes to its own fields, so a
        // 128-byte block carries 104 bytes of message. There is one block more than there are
        // slots, because the header takes the first.
        std::uint32_t expected[] = {B, B - 24, S + 1, S, S, 0, 0, 1};
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(Hdr(q, i * 4), expected[i]) << "offset " << i * 4;
        EXPECT_NE(Hdr(q, CShmQueue::kHdrCreatorThread), 0u);
        EXPECT_EQ(Hdr(q, CShmQueue::kHdrMessageId), kMsg);
        EXPECT_EQ(Hdr(q, CShmQueue::kHdrWritten), 0u);
        EXPECT_EQ(Hdr(q, CShmQueue::kHdrSequence), 1u);
        EXPECT_EQ(Hdr(q, CShmQueue::kHdrFreeHead), 0u);
        // A new queue has all its slots chained on the free list from 0 to S - 1, and the empty
        // used list is marked by kNone at both ends.
        EXPECT_EQ(Hdr(q, CShmQueue::kHdrFreeTail), S - 1);
        EXPECT_EQ(Hdr(q, CShmQueue::kHdrUsedHead), kNone);
        EXPECT_EQ(Hdr(q, CShmQueue::kHdrUsedTail), kNone);
        for (std::uint32_t off = 76; off < B; ++off)
            ASSERT_EQ(q.View()[off], 0) << "header byte " << off;
        // The first and last slots have the open ends of the chain, and slot 1 shows an ordinary
        // link in both directions.
        for (std::uint32_t i : {0u, 1u, S - 1}) {
            EXPECT_EQ(Slot(q, i, CShmQueue::kSlotIndex), i);
            EXPECT_EQ(Slot(q, i, CShmQueue::kSlotPrev), i == 0 ? kNone : i - 1);
            EXPECT_EQ(Slot(q, i, CShmQueue::kSlotNext), i == S - 1 ? kNone : i + 1);
            EXPECT_EQ(Slot(q, i, CShmQueue::kSlotCount), 0u);
        }
    }
}

TEST_F(DevicelibQueue, RefusedArgumentsAndStates) {
    DirectTarget target;
    CShmQueue q;
    // 63 and 65537 lie just outside the accepted range; 64 and 65536 are used successfully in
    // other cases.
    EXPECT_EQ(q.Create("bad", &target, kMsg, 63, 128), CShmQueue::kBadArgument);
    EXPECT_EQ(q.Create("bad", &target, kMsg, 65537, 128), CShmQueue::kBadArgument);
    EXPECT_EQ(q.Create("", &target, kMsg, 128, 128), CShmQueue::kBadArgument);
    // Rounding this block size up to a multiple of 128 would pass the end of 32 bits.
    EXPECT_EQ(q.Create("bad", &target, kMsg, 128, 0xFFFFFFF0u), CShmQueue::kBadArgument);
    EXPECT_EQ(q.Create(std::string(520, 'x'), &target, kMsg, 128, 128), CShmQueue::kBadArgument);
    EXPECT_EQ(q.Write("x", 1, 10), CShmQueue::kNotAttached);
    std::uint32_t len = 9, info = 0;
    EXPECT_EQ(q.Read(nullptr, &len, &info, nullptr, 10), CShmQueue::kNotAttached);
    // The queue is still unattached here, so this result shows that a missing length pointer is
    // found before the state is looked at.
    EXPECT_EQ(q.Read(nullptr, nullptr, &info, nullptr, 10), CShmQueue::kBadArgument);

    CShmQueue missing;
    EXPECT_EQ(missing.Open("nobody-here"), CShmQueue::kOpenFailed);

    // The refused calls above must leave the object fit for a normal Create.
    ASSERT_EQ(q.Create("dup", &target, kMsg, 64, 128), CShmQueue::kOk);
    EXPECT_EQ(q.Create("dup", &target, kMsg, 64, 128), CShmQueue::kCreateFailed);
    CShmQueue client;
    ASSERT_EQ(client.Open("dup"), CShmQueue::kOk);
    EXPECT_EQ(client.Open("dup"), CShmQueue::kOpenFailed);
    // The refused second Open must not have counted the client twice.
    EXPECT_EQ(Hdr(q, CShmQueue::kHdrClients), 1u);

    // S = 64, B = 128: (S - 1) x B bytes and more are refused outright.
    std::vector<std::uint8_t> big(63 * 128);
    EXPECT_EQ(client.Write(big.data(), 63 * 128, 10), CShmQueue::kBadArgument);
    // One byte less passes the check but needs more slots than exist.
    EXPECT_EQ(client.Write(big.data(), 63 * 128 - 1, 3), CShmQueue::kTimeout);
    EXPECT_EQ(client.Write(nullptr, 4, 10), CShmQueue::kBadArgument);
    EXPECT_EQ(client.Write(big.data(), 0, 10), CShmQueue::kBadArgument);
    // Neither the refusals nor the timeout may count as a written message.
    EXPECT_EQ(Hdr(q, CShmQueue::kHdrWritten), 0u);
}

TEST_F(DevicelibQueue, SlotChainsReadsAndEmptyQueue) {
    HeldListener held;
    CShmQueue server, client;
    ASSERT_NO_FATAL_FAILURE(held.Hold(server, client, "chain", 128));

    // 104 bytes fill one slot exactly, and 105 spill a single byte into a second slot.
    std::vector<std::uint8_t> m104(104, 0xAB), m105(105);
    for (std::size_t i = 0; i < m105.size(); ++i)
        m105[i] = static_cast<std::uint8_t>(i);
    ASSERT_EQ(client.Write(m104.data(), 104, 100), CShmQueue::kOk);
    ASSERT_EQ(client.Write(m105.data(), 105, 100), CShmQueue::kOk);

    // Slot 0 carried the first message and went back to the free tail.
    EXPECT_EQ(Hdr(server, CShmQueue::kHdrUsedHead), 1u);
    // The two messages take slots 1, 2 and 3, which leaves 128 - 3 = 125 free. Slot 0 is last in
    // the free list, so a slot just used is the last to be used again.
    EXPECT_EQ(Hdr(server, CShmQueue::kHdrUsedTail), 3u);
    EXPECT_EQ(Hdr(server, CShmQueue::kHdrUsedCount), 3u);
    EXPECT_EQ(Hdr(server, CShmQueue::kHdrFreeCount), 125u);
    EXPECT_EQ(Hdr(server, CShmQueue::kHdrFreeTail), 0u);
    // The sequence starts at 1 and goes up by one per message, not per slot: after three messages
    // the next number is 4.
    EXPECT_EQ(Hdr(server, CShmQueue::kHdrSequence), 4u);
    EXPECT_EQ(Hdr(server, CShmQueue::kHdrLargest), 105u);
    EXPECT_EQ(Slot(server, 1, CShmQueue::kSlotCount), 104u);
    // The top bit says that the message goes on in the next slot, and the low bits hold the bytes
    // in this one. The last slot has the bit clear and a count of 1, and both slots carry sequence
    // number 3.
    EXPECT_EQ(Slot(server, 2, CShmQueue::kSlotCount), 0x80000000u | 104u);
    EXPECT_EQ(Slot(server, 3, CShmQueue::kSlotCount), 1u);
    EXPECT_EQ(Slot(server, 2, CShmQueue::kSlotSequence), 3u);
    EXPECT_EQ(Slot(server, 3, CShmQueue::kSlotSequence), 3u);
    EXPECT_EQ(Slot(server, 2, CShmQueue::kSlotNext), 3u);
    EXPECT_EQ(Slot(server, 3, CShmQueue::kSlotPrev), 2u);
    EXPECT_EQ(Slot(server, 2, CShmQueue::kSlotThread), static_cast<std::uint32_t>(gettid()));

    std::uint32_t len = 0, info = 0, writer = 0;
    // With no buffer and a length of 0 the call reports the size, sequence number and writer but
    // leaves the message queued; the next read gets the same one.
    ASSERT_EQ(client.Read(nullptr, &len, &info, &writer, 10), CShmQueue::kOk);
    EXPECT_EQ(len, 104u);
    EXPECT_EQ(info, 2u);
    std::vector<std::uint8_t> buf(110, 0xEE);
    len = 110;
    ASSERT_EQ(client.Read(buf.data(), &len, &info, nullptr, 10), CShmQueue::kOk);
    EXPECT_EQ(len, 104u);
    EXPECT_EQ(std::vector<std::uint8_t>(buf.begin(), buf.begin() + 104), m104);
    // The read puts four zero bytes after the message when the buffer has room, and the last two
    // bytes keep their 0xEE.
    EXPECT_EQ(std::vector<std::uint8_t>(buf.begin() + 104, buf.end()),
              (std::vector<std::uint8_t>{0, 0, 0, 0, 0xEE, 0xEE}));

    len = 0;
    ASSERT_EQ(client.Read(nullptr, &len, &info, nullptr, 10), CShmQueue::kOk);
    EXPECT_EQ(len, 105u);
    len = 50;
    // The length comes back as the size needed, so a caller can enlarge its buffer and read again.
    EXPECT_EQ(client.Read(buf.data(), &len, &info, nullptr, 10), CShmQueue::kBufferTooSmall);
    EXPECT_EQ(len, 105u);
    EXPECT_EQ(Hdr(server, CShmQueue::kHdrUsedCount), 2u) << "a refused read keeps the message";
    len = 105;
    ASSERT_EQ(client.Read(buf.data(), &len, &info, nullptr, 10), CShmQueue::kOk);
    EXPECT_EQ(std::vector<std::uint8_t>(buf.begin(), buf.begin() + 105), m105);
    EXPECT_EQ(info, 3u);

    len = 7;
    EXPECT_EQ(client.Read(buf.data(), &len, &info, nullptr, 10), CShmQueue::kEmpty);
    // An empty queue also resets the length, so the old 7 cannot be taken for a message size.
    EXPECT_EQ(len, 0u);
    EXPECT_EQ(Hdr(server, CShmQueue::kHdrFreeCount), 128u);
    EXPECT_EQ(Hdr(server, CShmQueue::kHdrUsedHead), kNone);
    // Reading by hand has emptied the queue, and the listener must be let go before the server is
    // destroyed.
    held.latch.Open();
}

TEST_F(DevicelibQueue, FilesAreOwnerOnlyInThePrivateFolderAndGoWithTheLastUser) {
    DirectTarget target;
    auto server = std::make_unique<CShmQueue>();
    ASSERT_EQ(server->Create("names", &target, kMsg, 64, 128), CShmQueue::kOk);
    std::string path = QueuePath("names");
    EXPECT_EQ(path, session.Dir() + "/SHMQUEUE_NAMES");
    struct stat st;
    // lstat and not stat, so that a symbolic link would show up as a link instead of as its
    // target.
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Nothing of it in the machine-wide shared-memory folder.
    if (DIR* shm = opendir("/dev/shm")) {
        while (dirent* entry = readdir(shm))
            EXPECT_EQ(std::string(entry->d_name).find("SHMQUEUE_NAMES"), std::string::npos)
                << entry->d_name;
        closedir(shm);
    }

    CShmQueue client;
    ASSERT_EQ(client.Open("names"), CShmQueue::kOk);
    // The file belongs to whoever still uses it: the server's end leaves it for the client, whose
    // writes then report that no server is there, and the client's Close removes it.
    server.reset();
    EXPECT_EQ(stat(path.c_str(), &st), 0) << "a client still uses it";
    EXPECT_EQ(client.Write("x", 1, 10), CShmQueue::kNoServer);
    client.Close();
    EXPECT_NE(stat(path.c_str(), &st), 0);
}

TEST_F(DevicelibQueue, OpenTrustsOnlyAPrivateQueueFileOfTheUser) {
    DirectTarget target;
    CShmQueue server;
    ASSERT_EQ(server.Create("real", &target, kMsg, 64, 128), CShmQueue::kOk);
    const std::string real = QueuePath("real");
    // Each entry puts something unsuitable under a queue's name. They differ in one respect each,
    // so a refusal can be tied to its cause through the warning text.
    struct Plant {
        const char* name;
        std::function<void(const std::string&)> make;
        const char* warning; // what the log says of it, once however often it is met
    } plants[] = {
        {"link", [&](const std::string& p) { ASSERT_EQ(symlink(real.c_str(), p.c_str()), 0); },
         "a symbolic link"},
        {"fifo", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
         "not a regular file"},
        {"open",
         [&](const std::string& p) {
             // A hard link shares its inode with the real queue file, so the chmod below changes
             // the real file's mode too. It is set back to 0600 after the loop.
             ASSERT_EQ(link(real.c_str(), p.c_str()), 0);
             ASSERT_EQ(chmod(p.c_str(), 0666), 0);
         },
         "mode 0666 lets others in"},
        // Ours and private, just not sized yet: a queue being made.
        {"small", [](const std::string& p) { ASSERT_EQ(truncate(p.c_str(), 0), 0); }, nullptr},
    };
    for (const Plant& plant : plants) {
        const std::string path = QueuePath(plant.name);
        // truncate does not create a file, so the empty one has to be made first.
        if (std::string(plant.name) == "small")
            close(open(path.c_str(), O_CREAT | O_WRONLY, 0600));
        plant.make(path);
        devtest::CapturedLog log;
        // Every attempt must fail and name the path in LastError, yet the three together may log
        // one warning.
        for (int attempt = 0; attempt < 3; ++attempt) {
            CShmQueue client;
            EXPECT_EQ(client.Open(plant.name), CShmQueue::kOpenFailed) << plant.name;
            EXPECT_NE(client.LastError().find(path), std::string::npos)
                << plant.name << ": " << client.LastError();
        }
        const auto warnings = log.Warnings();
        if (!plant.warning) {
            EXPECT_TRUE(warnings.empty()) << plant.name << ": " << warnings.front();
        } else {
            ASSERT_EQ(warnings.size(), 1u) << plant.name;
            EXPECT_EQ(warnings[0].rfind("refused queue file " + path + ": ", 0), 0u) << warnings[0];
            EXPECT_NE(warnings[0].find(plant.warning), std::string::npos) << warnings[0];
        }
        unlink(path.c_str());
    }
    ASSERT_EQ(chmod(real.c_str(), 0600), 0);
    // Changing the owner needs root, so this part is skipped for other users. Root could open the
    // file whatever its mode, so the refusal has to come from comparing the owner.
    if (geteuid() == 0) {
        // Another user's file, even one closed to everyone else.
        ASSERT_EQ(chown(real.c_str(), 12345, 12345), 0);
        CShmQueue client;
        EXPECT_EQ(client.Open("real"), CShmQueue::kOpenFailed);
    }
}

TEST_F(DevicelibQueue, BellsAreOwnerOnlyFifosThatGoWithTheirServer) {
    DirectTarget target;
    auto server = std::make_unique<CShmQueue>();
    ASSERT_EQ(server->Create("bells", &target, kMsg, 64, 128), CShmQueue::kOk);
    // Taken now because the paths depend on the inode of the live queue file.
    const std::vector<std::string> bells = BellPaths("bells");
    ASSERT_EQ(bells.size(), 2u);
    for (const std::string& bell : bells) {
        struct stat st;
        ASSERT_EQ(lstat(bell.c_str(), &st), 0) << bell;
        EXPECT_TRUE(S_ISFIFO(st.st_mode)) << bell;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << bell;
    }
    CShmQueue client;
    ASSERT_EQ(client.Open("bells"), CShmQueue::kOk);
    // The two kinds of file end differently: the queue file stays for the attached client, while
    // the bells go at once with the server.
    server.reset();
    EXPECT_EQ(access(QueuePath("bells").c_str(), F_OK), 0) << "a client still uses the queue";
    EXPECT_EQ(BellFiles(session.Dir()), 0) << "nobody is left to wake";

    // A killed server's bells go with its queue file, whoever removes it.
    Peer dead({"serve", "dead"});
    ASSERT_EQ(dead.ReadLine(), "ready");
    dead.Kill();
    dead.Wait();
    // A killed process runs no clean-up, so both of its bells are still there until someone
    // removes the queue.
    EXPECT_EQ(BellFiles(session.Dir()), 2);
    EXPECT_EQ(CShmQueue::RemoveIfServerGone("dead"), 1);
    EXPECT_EQ(BellFiles(session.Dir()), 0);
    Peer again({"serve", "again"});
    ASSERT_EQ(again.ReadLine(), "ready");
    again.Kill();
    again.Wait();
    CShmQueue fresh;
    // Create takes over a name left by a dead server. Leftover bells would bring the count to 4.
    ASSERT_EQ(fresh.Create("again", &target, kMsg, 64, 128), CShmQueue::kOk);
    EXPECT_EQ(BellFiles(session.Dir()), 2) << "the new queue's own, none of the old";
}

TEST_F(DevicelibQueue, OpenTrustsOnlyPrivateBellsOfTheUser) {
    DirectTarget target;
    struct Plant {
        const char* name;
        std::function<void(const std::string&)> make;
    } plants[] = {
        {"file", [](const std::string& p) { close(open(p.c_str(), O_CREAT | O_WRONLY, 0600)); }},
        {"open-fifo",
         [](const std::string& p) {
             ASSERT_EQ(mkfifo(p.c_str(), 0600), 0);
             ASSERT_EQ(chmod(p.c_str(), 0666), 0);
         }},
        {"link",
         [](const std::string& p) {
             // The link points to a proper private fifo, so the link itself is the one thing
             // wrong.
             const std::string real = p + "-real";
             ASSERT_EQ(mkfifo(real.c_str(), 0600), 0);
             ASSERT_EQ(symlink(real.c_str(), p.c_str()), 0);
         }},
        {"missing", [](const std::string&) {}},
    };
    for (const Plant& plant : plants) {
        CShmQueue server;
        ASSERT_EQ(server.Create(plant.name, &target, kMsg, 64, 128), CShmQueue::kOk);
        // Only the message bell is replaced while the slot bell stays sound, so one bad bell is
        // enough to refuse the queue. at() throws if the queue file was not found, where plain
        // indexing would read past the end.
        const std::string bell = BellPaths(plant.name).at(0);
        ASSERT_EQ(unlink(bell.c_str()), 0);
        plant.make(bell);
        CShmQueue client;
        EXPECT_EQ(client.Open(plant.name), CShmQueue::kOpenFailed) << plant.name;
        EXPECT_NE(client.LastError().find(bell), std::string::npos)
            << plant.name << ": " << client.LastError();
        // A client turned away at the bells must not stay counted, or the queue would seem to have
        // a user that does not exist.
        EXPECT_EQ(Hdr(server, CShmQueue::kHdrClients), 0u) << plant.name;
    }
}

TEST_F(DevicelibQueue, DeadServersQueuesAreRemovedLiveOnesStay) {
    Peer dead({"serve", "dead"});
    Peer live({"serve", "live"});
    // The line "ready" is awaited first, so that the kill cannot come before the queue exists.
    ASSERT_EQ(dead.ReadLine(), "ready");
    ASSERT_EQ(live.ReadLine(), "ready");
    dead.Kill();
    // Waiting for the exit makes sure the process is gone before its queue is judged dead.
    dead.Wait();
    ASSERT_EQ(access(QueuePath("dead").c_str(), F_OK), 0) << "a killed server closes nothing";
    EXPECT_EQ(CShmQueue::RemoveIfServerGone("live"), 0);
    EXPECT_EQ(CShmQueue::RemoveIfServerGone("dead"), 1);
    EXPECT_NE(access(QueuePath("dead").c_str(), F_OK), 0);
    // So 1 means that no dead server's queue is left under the name, not that this call removed
    // one.
    EXPECT_EQ(CShmQueue::RemoveIfServerGone("dead"), 1) << "gone stays gone";

    Peer dead2({"serve", "dead2"});
    ASSERT_EQ(dead2.ReadLine(), "ready");
    dead2.Kill();
    dead2.Wait();
    // Counts one: "dead" was removed above, and "live" still has its server.
    EXPECT_EQ(CShmQueue::RemoveDeadQueues(), 1);
    EXPECT_NE(access(QueuePath("dead2").c_str(), F_OK), 0);
    EXPECT_EQ(access(QueuePath("live").c_str(), F_OK), 0);
}

TEST_F(DevicelibQueue, DeliversOnlyThroughItsListener) {
    DirectTarget target; // outlives the queue that delivers to it
    CShmQueue server, client;
    // Starts at -1, so a handler that never ran is told apart from a delivery that was not
    // recognised.
    std::atomic<int> inside{-1};
    std::intptr_t seen = 0;
    target.SetHandler([&](unsigned msg, const std::uint8_t* m, std::uint32_t len) {
        EXPECT_EQ(msg, kMsg);
        seen = reinterpret_cast<std::intptr_t>(m);
        // IsDelivering is asked from inside the handler, with the length and address of the
        // message now being delivered.
        inside = server.IsDelivering(len, seen);
    });
    ASSERT_EQ(server.Create("deliver", &target, kMsg, 64, 128), CShmQueue::kOk);
    ASSERT_EQ(client.Open("deliver"), CShmQueue::kOk);
    ASSERT_EQ(client.Write("hello", 5, 100), CShmQueue::kOk);
    ASSERT_TRUE(target.WaitFor(1));
    EXPECT_EQ(inside, 1);
    // Once the call has returned, the same address is no delivery any more.
    EXPECT_TRUE(devtest::WaitUntil([&] { return server.IsDelivering(5, seen) == 0; }));
    EXPECT_EQ(target.Messages()[0], (std::vector<std::uint8_t>{'h', 'e', 'l', 'l', 'o'}));
}

TEST_F(DevicelibQueue, CloseOnTheOwnersThreadLetsABlockedDeliveryFinish) {
    // This target belongs to the test's thread, and a send from the listener blocks until that
    // thread pumps.
    devtest::OwnerThreadTarget target;
    CShmQueue server, client;
    ASSERT_EQ(server.Create("owner", &target, kMsg, 64, 128), CShmQueue::kOk);
    ASSERT_EQ(client.Open("owner"), CShmQueue::kOk);
    ASSERT_EQ(client.Write("x", 1, 100), CShmQueue::kOk);
    ASSERT_TRUE(devtest::WaitUntil([&] { return target.sendsWaiting == 1; }));
    // Close has to pump the target while it waits for the listener. Otherwise the two would wait
    // for each other for ever, since the listener needs this very thread to handle its message.
    EXPECT_EQ(server.Close(), CShmQueue::kOk);
    EXPECT_EQ(target.handled, 1);
}

TEST_F(DevicelibQueue, ManyWriterProcessesOneReader) {
    std::map<std::uint32_t, std::uint32_t> nextFrom;
    std::atomic<int> bad{0};
    DirectTarget target([&](unsigned, const std::uint8_t* m, std::uint32_t len) {
        // The first eight bytes carry the writer and its message number, and from these the rest
        // can be worked out. Message 8 has 8 + 296 = 304 bytes, which is three slots; message 10
        // has 8 + 70 = 78, which is one.
        std::uint32_t w = GetU32(m), i = GetU32(m + 4);
        // Each writer's messages arrive whole and in its order.
        if (len != 8 + (i * 37) % 300 || nextFrom[w] != i)
            ++bad;
        for (std::uint32_t k = 8; k < len; ++k)
            if (m[k] != static_cast<std::uint8_t>(w + i + k)) {
                ++bad;
                break;
            }
        // Goes on from the number that arrived, so one gap counts once and does not make every
        // later message bad.
        nextFrom[w] = i + 1;
    });
    CShmQueue server;
    ASSERT_EQ(server.Create("many", &target, kMsg, 128, 128), CShmQueue::kOk);
    const int kWriters = 3, kEach = 300;
    std::vector<std::unique_ptr<Peer>> peers;
    for (int w = 1; w <= kWriters; ++w)
        peers.push_back(std::make_unique<Peer>(
            std::vector<std::string>{"write", "many", std::to_string(w), std::to_string(kEach)}));
    for (auto& p : peers) {
        // The peer reports its result before it exits, so a failed write shows here and not as a
        // missing message later.
        EXPECT_EQ(p->ReadLine(30000), "done 0");
        EXPECT_EQ(p->Wait(), 0);
    }
    ASSERT_TRUE(target.WaitFor(kWriters * kEach, 10000));
    EXPECT_EQ(bad, 0);
    EXPECT_TRUE(devtest::WaitUntil([&] { return Hdr(server, CShmQueue::kHdrFreeCount) == 128; }));
    EXPECT_EQ(Hdr(server, CShmQueue::kHdrWritten), std::uint32_t(kWriters * kEach));
    EXPECT_EQ(Hdr(server, CShmQueue::kHdrRead), std::uint32_t(kWriters * kEach));
    // The writers have exited by now, and each must have taken itself off the count.
    EXPECT_EQ(Hdr(server, CShmQueue::kHdrClients), 0u);
}

// Checks every message as it arrives and keeps only counts: a million
// copies would not fit a test's memory.
class CheckingTarget : public ITessaroTarget {
  public:
    // Runs on the listener thread while the test reads the counts from its own, so the lock covers
    // the whole check.
    std::intptr_t SendMessage(unsigned, std::uintptr_t wParam, std::intptr_t lParam) override {
        const auto* m = reinterpret_cast<const std::uint8_t*>(lParam);
        const auto len = static_cast<std::uint32_t>(wParam);
        std::lock_guard<std::mutex> lock(m_lock);
        // A message under 8 bytes is not read for its numbers. It is taken as message 0, whose
        // length must be 8, and so counts as bad.
        const std::uint32_t w = len >= 8 ? GetU32(m) : 0, i = len >= 8 ? GetU32(m + 4) : 0;
        // In each writer's order, none missing or twice, whole and unmixed.
        bool good = len == 8 + (i * 37) % 300 && m_next[w] == i;
        for (std::uint32_t k = 8; good && k < len; ++k)
            good = m[k] == static_cast<std::uint8_t>(w + i + k);
        // Keeps just the first fault, as later ones may be mere consequences of it.
        if (!good && m_firstBad.empty())
            m_firstBad = "writer " + std::to_string(w) + " message " + std::to_string(i) +
                         " (expected " + std::to_string(m_next[w]) + ", length " +
                         std::to_string(len) + ")";
        m_bad += !good;
        m_next[w] = i + 1;
        ++m_count;
        m_cv.notify_all();
        return 0;
    }
    int PostMessage(unsigned, std::uintptr_t, std::intptr_t) override { return 0; }
    int IsWindow() const override { return 1; }
    void PumpMessages() override {}

    // Returns false if the count is not reached in time; the caller then prints how many did
    // arrive.
    bool WaitFor(long count, int timeoutMs) {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return m_count >= count; });
    }
    long Bad() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_bad;
    }
    std::string FirstBad() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_firstBad;
    }
    long Count() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_count;
    }

  private:
    std::mutex m_lock;
    std::condition_variable m_cv;
    std::map<std::uint32_t, std::uint32_t> m_next;
    long m_count = 0, m_bad = 0;
    std::string m_firstBad;
};

// Two writer processes keep the small queue full, so both wait for slots
// and wake each other and the listener all the time; many messages span
// two or three slots.
TEST_F(DevicelibQueue, TwoWritersAMillionMessagesNoneLostOrTwice) {
    CheckingTarget target;
    CShmQueue server;
    ASSERT_EQ(server.Create("million", &target, kMsg, 64, 128), CShmQueue::kOk);
    const int kEach = 500000;
    // The writers are numbered 1 and 2, and the order is checked for each alone, since the two
    // streams may mix freely.
    Peer a({"write", "million", "1", std::to_string(kEach)});
    Peer b({"write", "million", "2", std::to_string(kEach)});
    EXPECT_EQ(a.ReadLine(120000), "done 0");
    EXPECT_EQ(b.ReadLine(120000), "done 0");
    EXPECT_EQ(a.Wait(), 0);
    EXPECT_EQ(b.Wait(), 0);
    EXPECT_TRUE(target.WaitFor(2 * kEach, 30000)) << target.Count();
    // Reaching the count would hide a message delivered twice at the end, so a little more time is
    // given for one to turn up.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(target.Count(), 2 * kEach) << "nothing more arrives";
    EXPECT_EQ(target.Bad(), 0) << target.FirstBad();
    EXPECT_EQ(Hdr(server, CShmQueue::kHdrWritten), std::uint32_t(2 * kEach));
    EXPECT_TRUE(devtest::WaitUntil([&] { return Hdr(server, CShmQueue::kHdrFreeCount) == 64; }));
}

// Two listeners answer each other from their own threads, in rallies with
// pauses between them: each side goes from sleeping to spinning and back
// again and again, and no message may be missed on the way.
TEST_F(DevicelibQueue, ListenersAnsweringEachOtherMissNothing) {
    const std::uint32_t kRally = 500, kRallies = 20;
    // The handlers below write through these clients from the listener threads. They are declared
    // before the two servers, so they are destroyed after them, when no delivery can still use
    // them.
    CShmQueue pingClient, pongClient;
    std::atomic<int> failedWrite{0};
    auto send = [&](CShmQueue& to, std::uint32_t i) {
        std::uint8_t m[16] = {};
        tessaro::PutU32(m, i);
        // Runs on listener threads, where the result is just noted; the test checks it once all
        // rallies are over.
        if (int rc = to.Write(m, sizeof m, 5000); rc != 0)
            failedWrite = rc;
    };
    DirectTarget echo(
        [&](unsigned, const std::uint8_t* m, std::uint32_t) { send(pongClient, GetU32(m)); });
    DirectTarget rally([&](unsigned, const std::uint8_t* m, std::uint32_t) {
        // A rally ends by itself when the next number is a multiple of 500: 499 is not answered,
        // and the test then starts the next rally with 500.
        if (const std::uint32_t i = GetU32(m); (i + 1) % kRally != 0)
            send(pingClient, i + 1);
    });
    CShmQueue ping, pong;
    ASSERT_EQ(ping.Create("ping", &echo, kMsg, 64, 128), CShmQueue::kOk);
    ASSERT_EQ(pong.Create("pong", &rally, kMsg, 64, 128), CShmQueue::kOk);
    ASSERT_EQ(pingClient.Open("ping"), CShmQueue::kOk);
    ASSERT_EQ(pongClient.Open("pong"), CShmQueue::kOk);
    for (std::uint32_t r = 0; r < kRallies; ++r) {
        send(pingClient, r * kRally);
        // The target keeps all messages from the start, so the count to wait for grows by 500 with
        // each rally.
        ASSERT_TRUE(rally.WaitFor((r + 1) * kRally, 20000)) << "rally " << r;
        // Long enough for both listeners to stop spinning and sleep.
        std::this_thread::sleep_for(std::chrono::milliseconds(r % 2 ? 3 : 0));
    }
    EXPECT_EQ(failedWrite, 0);
    const auto replies = rally.Messages();
    ASSERT_EQ(replies.size(), std::size_t(kRally * kRallies));
    // The position in the list must equal the number sent, which rules out a gap, a repeat and a
    // change of order at once.
    for (std::uint32_t i = 0; i < replies.size(); ++i)
        ASSERT_EQ(GetU32(replies[i].data()), i) << "in order, none twice";
    EXPECT_EQ(echo.Messages().size(), replies.size());
}

TEST_F(DevicelibQueue, WriterKilledHoldingTheMutexFreezesNobody) {
    DirectTarget target;
    CShmQueue server, client;
    ASSERT_EQ(server.Create("killed", &target, kMsg, 64, 128), CShmQueue::kOk);
    ASSERT_EQ(client.Open("killed"), CShmQueue::kOk);
    Peer holder({"hold-lock", "killed"});
    ASSERT_EQ(holder.ReadLine(), "locked");
    // The holder is alive, so its lock must be respected: this write gives up after its 100 ms and
    // leaves nothing in the queue.
    EXPECT_EQ(client.Write("early", 5, 100), CShmQueue::kTimeout);
    holder.Kill();
    holder.Wait();
    // The lock's owner died without releasing it, so this writer has to take it over and find the
    // queue usable.
    EXPECT_EQ(client.Write("after", 5, 1000), CShmQueue::kOk);
    ASSERT_TRUE(target.WaitFor(1));
    EXPECT_EQ(target.Messages().back(), (std::vector<std::uint8_t>{'a', 'f', 't', 'e', 'r'}));
}

TEST_F(DevicelibQueue, WriterKilledWhileWaitingForSlotsFreezesNobody) {
    HeldListener held;
    CShmQueue server, client;
    ASSERT_NO_FATAL_FAILURE(held.Hold(server, client, "full", 64));
    // All 64 slots can be filled, since the message being delivered no longer holds one.
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(client.Write("f", 1, 100), CShmQueue::kOk);
    EXPECT_EQ(client.Write("f", 1, 5), CShmQueue::kTimeout) << "the queue is full";

    // The peer takes the writers' turn and waits for a free slot; it dies there.
    Peer writer({"write", "full", "9", "1"});
    // The count of 2 is this client and the peer. It shows that the peer has attached but not that
    // it is waiting yet, hence the pause after it.
    ASSERT_TRUE(devtest::WaitUntil([&] { return Hdr(server, CShmQueue::kHdrClients) == 2; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    writer.Kill();
    writer.Wait();
    held.latch.Open();
    EXPECT_EQ(client.Write("after", 5, 2000), CShmQueue::kOk);
    // 66 is the held message, the 64 that filled the queue and the last one; the write that timed
    // out adds nothing.
    EXPECT_TRUE(held.target.WaitFor(66));
}

TEST_F(DevicelibQueue, ClosingTheServerReleasesAWriterWaitingForSlots) {
    HeldListener held;
    CShmQueue server, client;
    ASSERT_NO_FATAL_FAILURE(held.Hold(server, client, "closing", 64));
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(client.Write("f", 1, 100), CShmQueue::kOk);

    // Far longer than the test should take, so that a writer woken by the close can be told from
    // one that ran out of time.
    constexpr std::uint32_t kPatience = 60000;
    std::atomic<int> result{-1};
    std::atomic<long long> waitedMs{0};
    std::thread writer([&] {
        const auto start = std::chrono::steady_clock::now();
        result = client.Write("late", 4, kPatience);
        waitedMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now() - start)
                       .count();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Close runs on its own thread because the listener is still held in a delivery. The latch can
    // then be opened while the close is already under way.
    std::thread closer([&] { server.Close(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    held.latch.Open();
    closer.join();
    writer.join();
    EXPECT_EQ(result, CShmQueue::kNoServer);
    EXPECT_LT(waitedMs, kPatience / 2) << "woken by the close, not by its own deadline";
}

TEST_F(DevicelibQueue, WriteIfRoomNeverWaitsForTheReader) {
    HeldListener held;
    CShmQueue server, client;
    ASSERT_NO_FATAL_FAILURE(held.Hold(server, client, "room", 64));
    for (int i = 0; i < 63; ++i)
        ASSERT_EQ(client.WriteIfRoom("r", 1, 10), CShmQueue::kOk);
    // One slot left: a two-slot message is refused whole; then the queue is full.
    const std::vector<std::uint8_t> twoSlots(105, 7);
    // 105 bytes need two slots and one is free. The refusal must not use up that slot, as the next
    // write shows by succeeding.
    EXPECT_EQ(client.WriteIfRoom(twoSlots.data(), 105, 10), CShmQueue::kTimeout);
    ASSERT_EQ(client.WriteIfRoom("r", 1, 10), CShmQueue::kOk);
    EXPECT_EQ(client.WriteIfRoom("r", 1, 10), CShmQueue::kTimeout);
    // 65 is the held message and the 64 after it. The sequence began at 1 and stands at 66, so
    // refused writes use up no number.
    EXPECT_EQ(Hdr(server, CShmQueue::kHdrWritten), 65u);
    EXPECT_EQ(Hdr(server, CShmQueue::kHdrSequence), 66u);
    held.latch.Open();
    ASSERT_TRUE(held.target.WaitFor(65));

    // With room again, a side parked holding the lock costs no more than asked.
    Peer holder({"hold-lock", "room"});
    ASSERT_EQ(holder.ReadLine(), "locked");
    // A wait of 0 with the lock taken must return at once instead of waiting for the holder.
    EXPECT_EQ(client.WriteIfRoom("r", 1, 0), CShmQueue::kTimeout);
    holder.Kill();
    holder.Wait();
    // A dead holder's lock can be taken over without waiting, so even 0 is enough.
    EXPECT_EQ(client.WriteIfRoom("r", 1, 0), CShmQueue::kOk);
    server.Close();
    EXPECT_EQ(client.WriteIfRoom("r", 1, 0), CShmQueue::kNoServer);
}

TEST_F(DevicelibQueue, HalfWrittenMessageOfAKilledWriterIsDropped) {
    DirectTarget target;
    CShmQueue server, client;
    ASSERT_EQ(server.Create("half", &target, kMsg, 64, 128), CShmQueue::kOk);
    ASSERT_EQ(client.Open("half"), CShmQueue::kOk);
    Peer writer({"half-write", "half"});
    // The peer now holds the lock with a message partly written, so the kill leaves both behind.
    ASSERT_EQ(writer.ReadLine(), "locked");
    writer.Kill();
    writer.Wait();
    // The next writer to get the lock has to clear away the unfinished message before adding its
    // own.
    ASSERT_EQ(client.Write("whole", 5, 1000), CShmQueue::kOk);
    ASSERT_TRUE(target.WaitFor(1));
    // Polled until all 64 slots are free again, so the slots of the unfinished message were given
    // back and not lost.
    EXPECT_TRUE(devtest::WaitUntil([&] { return Hdr(server, CShmQueue::kHdrFreeCount) == 64; }));
    // Gives a wrongly kept fragment time to arrive before the messages are counted.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto got = target.Messages();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], (std::vector<std::uint8_t>{'w', 'h', 'o', 'l', 'e'}));
}

TEST_F(DevicelibQueue, RemainsOfAKilledServerStopNobody) {
    Peer server({"serve", "stale"});
    ASSERT_EQ(server.ReadLine(), "ready");
    CShmQueue client;
    ASSERT_EQ(client.Open("stale"), CShmQueue::kOk);
    server.Kill();
    server.Wait();
    // Its count says attached, but nobody listens any more.
    EXPECT_EQ(client.Write("x", 1, 10), CShmQueue::kNoServer);

    DirectTarget target;
    CShmQueue fresh, writer;
    // The old client is still attached to the dead server's queue, and that must not keep the name
    // from being used again.
    ASSERT_EQ(fresh.Create("stale", &target, kMsg, 64, 128), CShmQueue::kOk);
    // A new client is needed because the first one is still tied to the old queue and would not
    // reach the fresh server.
    ASSERT_EQ(writer.Open("stale"), CShmQueue::kOk);
    ASSERT_EQ(writer.Write("y", 1, 100), CShmQueue::kOk);
    EXPECT_TRUE(target.WaitFor(1));
}

} // namespace
