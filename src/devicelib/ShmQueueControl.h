#pragma once
// The synchronisation objects of a queue. They live in the same shared object
// as the blocks, after the last slot, so a queue has one name to create,
// check and remove, and a crashed process can leave nothing half made.
#include <cstdint>
#include <pthread.h>

struct ShmQueueControl {
    static constexpr std::uint32_t kReady = 0x51554555; // set last by Create
    std::uint32_t ready;
    std::uint32_t reserved;
    pthread_mutex_t writeMutex;  // guards the lists and counters
    pthread_mutex_t writerTurn;  // one writer at a time
    pthread_mutex_t serverAlive; // held by the server's listener for its life
    // Each side's words on its own cache line. A counter is bumped after
    // every change the other side may wait for; the flag says whether that
    // side sleeps, so a busy queue makes no system call to wake anyone. The
    // sleepers wait on the queue's doorbells (QueueBell), not on these.
    alignas(64) std::uint32_t messagesEvent; // bumped after each written message
    std::uint32_t listenerSleeps;            // the listener waits for its bell
    alignas(64) std::uint32_t slotsEvent;    // bumped after the reader frees slots
    std::uint32_t writerSleeps;              // the writer whose turn it is waits for slots
};
