#pragma once
// Encoding behind the frame loop: a few frame slots and one thread that
// encodes and writes them in the order they were handed in. When every slot
// waits for the encoder the frame loop gets none and skips that frame (the
// muxer then writes an empty chunk for its index): the queue never grows.
#include "medialib/CAviWriter.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class CEncodePipeline {
  public:
    // writer must be open and outlive the pipeline; slotCount >= 1.
    CEncodePipeline(IFrameSink& writer, int slotCount);
    // Finishes what was handed in.
    ~CEncodePipeline();
    CEncodePipeline(const CEncodePipeline&) = delete;
    CEncodePipeline& operator=(const CEncodePipeline&) = delete;

    // 0, or the error of making the slots or starting the thread.
    int Start();
    // A free slot to fill, or null when all are waiting for the encoder.
    FrameSlot* Acquire();
    // Hands a filled slot (from Acquire) to the encoder, to be written at n.
    void Submit(FrameSlot* slot, std::int64_t n);
    // Returns an acquired slot unused (its picture could not be made).
    void Release(FrameSlot* slot);
    // The first encode or write error, 0 while there is none.
    int Error() const { return m_error.load(); }
    // Waits for every handed-in slot to be written and ends the thread;
    // after an error the rest are dropped. Returns Error().
    int Finish();

    std::int64_t Written() const { return m_written.load(); }
    std::int64_t Skipped() const { return m_skipped.load(); }
    // The most slots that ever waited at once (never more than there are).
    int MostQueued() const { return m_mostQueued.load(); }

  private:
    void Run();

    IFrameSink& m_writer;
    std::vector<std::unique_ptr<FrameSlot>> m_slots;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<FrameSlot*> m_free;
    std::deque<FrameSlot*> m_queue;
    bool m_stop = false;
    std::jthread m_thread; // joined by Finish, at the latest by the destructor
    std::atomic<int> m_error{0};
    std::atomic<std::int64_t> m_written{0};
    std::atomic<std::int64_t> m_skipped{0};
    std::atomic<int> m_mostQueued{0};
};
