/*
 * Records sound by passing caller-owned buffers through a queue to a reading thread. Open takes a
 * source, AddBuffer queues buffers, Start launches ReadLoop, and each filled buffer leaves through
 * the callback on that thread. Reset ends the thread and hands back what is still queued, on the
 * caller's thread; after it, buffers are taken again only once the device has been closed and
 * reopened. m_lock guards the queue and the accepting flag, while the running flag is atomic
 * because the source polls it during a read.
 */
#include "medialib/WaveIn.h"

#include "medialib/AlsaSource.h"
#include "medialib/CSoundIn.h"
#include "medialib/MediaLog.h"

#include <chrono>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <system_error>
#include <unistd.h>

void RaiseThreadPriority() {
    sched_param param{};
    param.sched_priority = sched_get_priority_max(SCHED_FIFO);
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0)
        return;
    // Without real-time rights, lower this thread's nice value as far as the
    // limits let us.
    const pid_t tid = pid_t(gettid());
    // Tries -20 first and moves towards -1, so the first value the system accepts is the strongest
    // one this process may have.
    for (int nice = -20; nice < 0; ++nice)
        if (setpriority(PRIO_PROCESS, id_t(tid), nice) == 0)
            return;
}

CWaveIn::~CWaveIn() {
    Close();
}

bool CWaveIn::Open(const std::string& pcmName, const WaveFormatEx& format, Callback done,
                   FailureCallback failed) {
    if (m_source || !IsRecordablePcm(format))
        return false;
    return Open(AlsaSource::Open(pcmName, format), format, std::move(done), std::move(failed));
}

bool CWaveIn::Open(std::unique_ptr<SampleSource> source, const WaveFormatEx& format, Callback done,
                   FailureCallback failed) {
    if (m_source || !source || !IsRecordablePcm(format))
        return false;
    m_source = std::move(source);
    m_format = format;
    m_done = std::move(done);
    m_failed = std::move(failed);
    m_bFailed = false;
    std::lock_guard lock(m_lock);
    m_bAccepting = true;
    return true;
}

bool CWaveIn::AddBuffer(WaveHeader* header) {
    std::lock_guard lock(m_lock);
    if (!m_source || !m_bAccepting || !header || !header->lpData)
        return false;
    // A buffer that Reset returns untouched thus reports no sound.
    header->dwBytesRecorded = 0;
    m_queue.push_back(header);
    m_cond.notify_all();
    return true;
}

bool CWaveIn::Start() {
    if (!m_source || m_bRunning)
        return false;
    if (m_reader.joinable())
        m_reader.join(); // one that ended on a failed device
    if (!m_source->Prepare())
        return false;
    // Set before the thread exists, because ReadLoop leaves at once when it finds this false.
    m_bRunning = true;
    try {
        m_reader = std::jthread([this] { ReadLoop(); });
    } catch (const std::system_error& e) {
        qCWarning(lcRecorder, "starting the sound reader: the system refused a thread (%s)",
                  e.what());
        m_bRunning = false;
        return false;
    }
    return true;
}

void CWaveIn::ReadLoop() {
    RaiseThreadPriority();
    const auto t0 = std::chrono::steady_clock::now();
    std::uint64_t framesDelivered = 0;
    while (m_bRunning) {
        WaveHeader* header = nullptr;
        {
            std::unique_lock lock(m_lock);
            m_cond.wait_for(lock, std::chrono::milliseconds(50),
                            [&] { return !m_queue.empty() || !m_bRunning; });
            if (!m_bRunning)
                break;
            if (m_queue.empty())
                continue;
            // The buffer stays at the front of the queue while it is filled, so that Reset can
            // still return it if the read is cut short or fails.
            header = m_queue.front();
        }
        // Whole frames only: a 4410-byte buffer with 4-byte frames asks for 1102 frames and ends
        // with 4408 bytes recorded.
        const std::uint32_t want = header->dwBufferLength / m_format.nBlockAlign;
        const long got = m_source->Read(header->lpData, want, m_bRunning);
        if (got < 0) {
            qCWarning(lcRecorder,
                      "reading the capture device \"%s\": the system refused it again and again "
                      "(%s); the sound recording stops",
                      m_source->Name().c_str(), m_source->ErrorText(got).c_str());
            m_bFailed = true;
            m_bRunning = false;
            // Called on the reading thread, so the handler must not call Reset or Close, which
            // join that thread.
            if (m_failed)
                m_failed(this);
            break;
        }
        header->dwBytesRecorded = std::uint32_t(got) * m_format.nBlockAlign;
        header->capturedUntil = std::chrono::steady_clock::now() - m_source->Latency();
        if (std::uint32_t(got) < want)
            break; // reset while filling: Reset hands this one back with the rest
        {
            std::lock_guard lock(m_lock);
            m_queue.pop_front();
        }
        // Called without m_lock, so the callback may queue the buffer again with AddBuffer, which
        // takes that lock.
        m_done(this, header);
        // Devices without a clock of their own ("null") deliver at once; keep
        // them to real time so a recording's sound has its true length.
        framesDelivered += std::uint64_t(got);
        // At 22050 Hz, 11025 delivered frames are due 500000 microseconds after t0; a reader
        // already that late does not sleep.
        const auto due =
            t0 + std::chrono::microseconds(framesDelivered * 1000000 / m_format.nSamplesPerSec);
        const auto now = std::chrono::steady_clock::now();
        if (due > now + std::chrono::milliseconds(5))
            std::this_thread::sleep_for(due - now);
    }
}

bool CWaveIn::Reset() {
    if (!m_source)
        return false;
    {
        // Changed under the lock so that the reader cannot miss the wake-up between testing its
        // condition and starting to wait.
        std::lock_guard lock(m_lock);
        m_bAccepting = false;
        m_bRunning = false;
        m_cond.notify_all();
    }
    if (m_reader.joinable())
        m_reader.join();
    m_source->Drop();
    std::deque<WaveHeader*> back;
    {
        std::lock_guard lock(m_lock);
        back.swap(m_queue);
    }
    // The reader has been joined and the lock released, so callbacks cannot overlap the reader's;
    // an AddBuffer from here is refused.
    for (WaveHeader* h : back)
        m_done(this, h);
    return true;
}

void CWaveIn::Close() {
    if (!m_source)
        return;
    Reset();
    m_source.reset();
}
