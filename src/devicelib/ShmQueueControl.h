#pragma once
// The synchronisation objects of a queue. They live in the same shared object
// as the blocks, after the last slot, so a queue has one name to create,
// check and remove, and a crashed process can leave nothing half made.
#include <cstdint>
#include <pthread.h>
#include <semaphore.h>

struct ShmQueueControl {
    static constexpr std::uint32_t kReady = 0x51554555; // set last by Create
    std::uint32_t ready;
    std::uint32_t reserved;
    pthread_mutex_t writeMutex;  // guards the lists and counters
    pthread_mutex_t writerTurn;  // one writer at a time
    pthread_mutex_t serverAlive; // held by the server's listener for its life
    sem_t serverNotify;          // posted after each write
};
