#pragma once
// A named shared-memory message queue between processes of one user session.
// The server creates it and runs a listener thread that hands each message to
// its target; clients in any process open it by name and write. The memory is
// a file in the user's private folder (SessionFolder), mapped by every user.
#include "devicelib/QueueBell.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

class ITessaroTarget;
struct ShmQueueControl;

class CShmQueue {
  public:
    enum Result {
        kOk = 0,
        kNotAttached = 1,
        kSyncFailed = 3, // also: a damaged slot chain
        kOutOfSlots = 4, // free slots ran out while copying
        kEmpty = 5,
        kBufferTooSmall = 6,
        kTimeout = 7,
        kBadArgument = 8,
        kOpenFailed = 9,    // also: already attached (client side)
        kCreateFailed = 10, // also: already attached (server side)
        kNoServer = 11,
    };

    // Header field offsets in block 0; every field is 32-bit little-endian.
    enum HeaderOffset {
        kHdrBlockSize = 0,
        kHdrPayloadSize = 4,
        kHdrBlockCount = 8,
        kHdrSlotCount = 12,
        kHdrFreeCount = 16,
        kHdrUsedCount = 20,
        kHdrClients = 24,
        kHdrServers = 28,
        kHdrCreatorThread = 32,
        kHdrWindow = 36,
        kHdrMessageId = 40,
        kHdrWritten = 44,
        kHdrRead = 48,
        kHdrLargest = 52,
        kHdrSequence = 56,
        kHdrFreeHead = 60,
        kHdrFreeTail = 64,
        kHdrUsedHead = 68,
        kHdrUsedTail = 72,
    };
    // Slot field offsets within block 1 + i.
    enum SlotOffset {
        kSlotIndex = 0,
        kSlotPrev = 4,
        kSlotNext = 8,
        kSlotThread = 12,
        kSlotCount = 16,
        kSlotSequence = 20,
        kSlotPayload = 24,
    };
    static constexpr std::uint32_t kContinues = 0x80000000u;
    static constexpr std::size_t kMaxFullName = 519;

    CShmQueue();
    virtual ~CShmQueue();
    CShmQueue(const CShmQueue&) = delete;
    CShmQueue& operator=(const CShmQueue&) = delete;

    // slotCount 0 means 1024; blockSize is raised to a multiple of 128.
    int Create(const std::string& name, ITessaroTarget* target, unsigned messageId,
               unsigned slotCount, unsigned blockSize);
    int Open(const std::string& name);
    // Waits for the listener, pumping the target meanwhile; never call it
    // from inside a delivery.
    int Close();
    int Write(const void* data, std::uint32_t length, std::uint32_t timeout);
    // For a writer that must never wait for the reader: kTimeout at once
    // while the queue lacks the free slots. The locks, which other sides
    // hold for a few copies only, are waited for at most lockTimeout ms.
    int WriteIfRoom(const void* data, std::uint32_t length, std::uint32_t lockTimeout);
    // Why a write failed with result, in words for the log.
    static const char* WhyNotWritten(int result);
    // A null buffer only reports the head message's total length.
    int Read(void* buffer, std::uint32_t* length, std::uint32_t* info, std::uint32_t* writer,
             std::uint32_t timeout);

    // Called by the listener after each delivered message.
    virtual void OnMessage(const void* message, std::uint32_t length);

    // Nonzero when message/length is what this queue's listener is delivering
    // right now: the target acts only on its own queue's deliveries.
    int IsDelivering(std::uintptr_t length, std::intptr_t message) const;

    int IsAttached() const { return m_pView != nullptr; }
    int IsServer() const { return m_bServer; }
    unsigned SlotCount() const { return m_nSlots; }
    unsigned BlockSize() const { return m_nBlock; }
    unsigned PayloadSize() const { return m_nPayload; }
    // The header and slots as laid out in shared memory (null while detached).
    const std::uint8_t* View() const { return m_pView; }

    static std::string FullName(const std::string& name) { return "ShmQueue_" + name; }
    // Backslashes to underscores, letters upper case.
    static std::string MappingName(const std::string& fullName);
    // The file that holds the mapping: the mapping name inside the user's
    // private folder. Empty, with the reason in *error, without that folder.
    static std::string MappingPath(const std::string& fullName, std::string* error = nullptr);

    // Why the last Create or Open could not get at the queue file (folder,
    // file or system call); empty after a success or a plain argument error.
    const std::string& LastError() const { return m_strError; }

    // Nonzero while some process's listener serves this attached queue.
    int IsServerAlive() const;

    // For a writer that could not deliver: nonzero when the named queue's
    // server has gone (its file is missing, or nobody holds its alive mark);
    // the file of a dead server is removed. A live or unfinished queue stays.
    static int RemoveIfServerGone(const std::string& name);
    // Removes every queue file of the session whose server has gone, as
    // clients killed outright leave them; returns how many went.
    static int RemoveDeadQueues();

  protected:
    // The writers' lock on the lists, exposed so tests can die holding it.
    int AcquireWriteLock(std::uint32_t timeout);
    void ReleaseWriteLock();

  private:
    // Header offsets of one of the two slot lists.
    struct SlotList {
        int head, tail, count;
    };
    static constexpr SlotList kFreeList{kHdrFreeHead, kHdrFreeTail, kHdrFreeCount};
    static constexpr SlotList kUsedList{kHdrUsedHead, kHdrUsedTail, kHdrUsedCount};

    int OpenPath(const std::string& path, const std::string& fullName);
    int WriteMessage(const void* data, std::uint32_t length, bool waitForSlots,
                     std::uint32_t turnTimeout, std::uint32_t timeout);
    // A doorbell of the queue file open as m_nFd.
    std::string BellPath(QueueBell::Kind kind) const;
    // Both bells: made by the server, opened by a client.
    bool MakeBells();
    bool OpenBells();
    static bool RemovePathIfServerGone(const std::string& path, const std::string& fullName);
    int Attach(int fd, std::size_t size);
    void Detach();
    void Listen();
    // Returns once a message is queued or the stop flag is set (or at a
    // stray ring); spins for spinNs before it sleeps. True when the spin
    // sufficed.
    bool WaitForMessages(std::int64_t spinNs);
    // False when fewer than needed slots were free by the deadline.
    bool WaitForSlots(std::uint32_t needed, std::int64_t deadlineNs);
    void NotifyMessages();
    void NotifySlots();
    // Moves queued messages (a quarter of the slots at most) out in one hold
    // of the write mutex; bytes holds them back to back.
    int TakeMessages(std::vector<std::uint8_t>& bytes, std::vector<std::uint32_t>& lengths);
    // Total length of the message starting at slot idx; kDamaged when its
    // chain is broken.
    static constexpr std::uint64_t kDamaged = ~std::uint64_t(0);
    std::uint64_t MessageLength(std::uint32_t idx) const;
    int ReadLocked(void* buffer, std::uint32_t* length, std::uint32_t* info, std::uint32_t* writer);
    int CopyIn(const std::uint8_t* data, std::uint32_t length);
    int RemoveHead();
    void RepairLists();
    void UnlinkHead(std::uint32_t idx, const SlotList& list);
    void AppendSlot(std::uint32_t idx, const SlotList& list);
    // *ownerDied tells whether the last holder died holding it.
    int LockRobust(void* mutex, std::uint32_t timeout, bool repair, bool* ownerDied = nullptr);
    std::uint32_t Hdr(int offset) const;
    void SetHdr(int offset, std::uint32_t value);
    std::uint32_t Slot(std::uint32_t index, int offset) const;
    void SetSlot(std::uint32_t index, int offset, std::uint32_t value);
    std::uint8_t* Payload(std::uint32_t index) const;

    std::uint8_t* m_pView = nullptr;
    std::size_t m_nMapSize = 0;
    int m_nFd = -1;
    ShmQueueControl* m_pControl = nullptr;
    QueueBell m_messagesBell; // rung for the listener
    QueueBell m_slotsBell;    // rung for the writer waiting for slots
    std::string m_strFullName;
    std::string m_strObject;
    std::string m_strError;
    unsigned m_nSlots = 0;
    unsigned m_nBlock = 0;
    unsigned m_nPayload = 0;
    int m_bServer = 0;
    ITessaroTarget* m_pTarget = nullptr;
    unsigned m_nMessageId = 0;
    std::thread m_listener;
    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bListening{false};
    std::atomic<const void*> m_pDelivering{nullptr};
    std::atomic<std::uint32_t> m_nDelivering{0};
};
