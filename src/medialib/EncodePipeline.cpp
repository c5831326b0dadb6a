/*
 * Moves frame slots round a circle: Start fills the free list, Acquire takes a slot, Submit queues
 * it, and Run on the worker thread writes it and frees it again. One mutex guards both lists and
 * the stop flag, while the error and the counters are atomics that can be read without it.
 */
#include "medialib/EncodePipeline.h"

#include "medialib/MediaLog.h"

extern "C" {
#include <libavutil/error.h>
}

#include <cerrno>
#include <system_error>

CEncodePipeline::CEncodePipeline(IFrameSink& writer, int slotCount) : m_writer(writer) {
    const int count = slotCount < 1 ? 1 : slotCount;
    for (int i = 0; i < count; ++i)
        m_slots.emplace_back(new FrameSlot);
}

CEncodePipeline::~CEncodePipeline() {
    Finish();
}

int CEncodePipeline::Start() {
    // The worker does not exist yet, so the free list is filled without the lock.
    for (auto& slot : m_slots) {
        const int err = m_writer.AllocSlot(*slot);
        if (err < 0)
            return err;
        m_free.push_back(slot.get());
    }
    try {
        m_thread = std::jthread([this] { Run(); });
    } catch (const std::system_error& e) {
        qCWarning(lcRecorder, "starting the encoder thread: the system refused it (%s)", e.what());
        return AVERROR(EAGAIN);
    }
    return 0;
}

FrameSlot* CEncodePipeline::Acquire() {
    std::lock_guard lock(m_mutex);
    if (m_free.empty()) {
        ++m_skipped;
        return nullptr;
    }
    FrameSlot* slot = m_free.back();
    m_free.pop_back();
    return slot;
}

void CEncodePipeline::Release(FrameSlot* slot) {
    std::lock_guard lock(m_mutex);
    m_free.push_back(slot);
}

void CEncodePipeline::Submit(FrameSlot* slot, std::int64_t n) {
    slot->n = n;
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(slot);
        if (int(m_queue.size()) > m_mostQueued.load())
            m_mostQueued = int(m_queue.size());
    }
    m_wake.notify_one();
}

void CEncodePipeline::Run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        // The queue is tested as well as m_stop, so slots still queued when Finish is called are
        // drained before the thread returns.
        m_wake.wait(lock, [&] { return m_stop || !m_queue.empty(); });
        if (m_queue.empty())
            return; // stopped with nothing left
        FrameSlot* slot = m_queue.front();
        m_queue.pop_front();
        // Encoding runs unlocked; otherwise Acquire and Submit would block the frame loop for a
        // whole frame.
        lock.unlock();
        if (m_error.load() == 0) {
            const int err = m_writer.WriteSlot(*slot);
            if (err < 0) {
                // Once: the frames after it are dropped. The writer has
                // said why already, and the user hears of it.
                char text[AV_ERROR_MAX_STRING_SIZE] = {};
                av_strerror(err, text, sizeof text);
                qCDebug(lcRecorder, "frame %lld not written: %s; the recording ends",
                        static_cast<long long>(slot->n), text);
                m_error = err;
            } else
                ++m_written;
        }
        lock.lock();
        // Slots return even after an error, so Acquire does not run dry.
        m_free.push_back(slot);
    }
}

int CEncodePipeline::Finish() {
    // A second call, such as the destructor's after an explicit Finish, finds nothing to join.
    if (m_thread.joinable()) {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }
    return m_error.load();
}
