/*
 * Captures sound from an ALSA device on a reading thread. Open configures the device, AddBuffer
 * queues the caller's buffers, and Start launches ReadLoop, which fills the front buffer, takes it
 * off the queue and passes it to m_done. Reset stops and joins the thread before returning the
 * rest, and Close resets before closing the device. m_lock guards the queue and m_bAccepting;
 * m_bRunning is atomic because the loop also tests it without the lock.
 */
#include "medialib/AlsaWaveIn.h"

#include "medialib/AudioInput.h"
#include "medialib/CSoundIn.h"
#include "medialib/MediaLog.h"

#include <alsa/asoundlib.h>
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
    // Tries the strongest value first, so the first success is the best one allowed: with a limit
    // of -10, -20 to -11 fail and -10 is taken. Given a thread id, setpriority changes this thread
    // alone on Linux.
    for (int nice = -20; nice < 0; ++nice)
        if (setpriority(PRIO_PROCESS, id_t(tid), nice) == 0)
            return;
}

namespace {

int RealWait(snd_pcm_t* pcm, int timeoutMs) {
    return snd_pcm_wait(pcm, timeoutMs);
}
long RealReadi(snd_pcm_t* pcm, void* buffer, unsigned long frames) {
    return snd_pcm_readi(pcm, buffer, frames);
}
int RealRecover(snd_pcm_t* pcm, int error, int silent) {
    return snd_pcm_recover(pcm, error, silent);
}
const CAlsaWaveIn::PcmOps kAlsaOps{RealWait, RealReadi, RealRecover};
std::atomic<const CAlsaWaveIn::PcmOps*> g_ops{&kAlsaOps};

// Errors in a row without a sample read before the device counts as gone.
constexpr int kFailuresBeforeGivingUp = 5;

} // namespace

void CAlsaWaveIn::SetPcmOpsForTests(const PcmOps* ops) {
    g_ops = ops ? ops : &kAlsaOps;
}

CAlsaWaveIn::~CAlsaWaveIn() {
    Close();
}

bool CAlsaWaveIn::Open(const std::string& pcmName, const WaveFormatEx& format, Callback done,
                       FailureCallback failed) {
    if (m_pcm)
        return false;
    // ReadLoop divides by nBlockAlign, so zero must be refused here.
    if (format.wFormatTag != WAVE_FORMAT_PCM ||
        (format.wBitsPerSample != 8 && format.wBitsPerSample != 16) || format.nChannels == 0 ||
        format.nBlockAlign == 0)
        return false;
    InstallQuietErrors();
    // Non-blocking, so a busy device fails at once and reads return -EAGAIN instead of hanging;
    // ReadLoop waits in 50 ms steps and can notice a Reset between them.
    if (const int err =
            snd_pcm_open(&m_pcm, pcmName.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK);
        err < 0) {
        qCWarning(lcRecorder, "opening the ALSA capture device \"%s\": the system refused it (%s)",
                  pcmName.c_str(), snd_strerror(err));
        m_pcm = nullptr;
        return false;
    }
    if (!Configure(format)) {
        qCWarning(lcRecorder,
                  "setting up the ALSA capture device \"%s\": it refused %u Hz, %u channels, "
                  "%u-bit",
                  pcmName.c_str(), unsigned(format.nSamplesPerSec), unsigned(format.nChannels),
                  unsigned(format.wBitsPerSample));
        snd_pcm_close(m_pcm);
        m_pcm = nullptr;
        return false;
    }
    // ReadLoop reads these without the lock, which works because they are set before Start can
    // create the thread.
    m_name = pcmName;
    m_format = format;
    m_done = std::move(done);
    m_failed = std::move(failed);
    m_bFailed = false;
    std::lock_guard lock(m_lock);
    m_bAccepting = true;
    return true;
}

bool CAlsaWaveIn::Configure(const WaveFormatEx& format) {
    snd_pcm_hw_params_t* hw = nullptr;
    if (snd_pcm_hw_params_malloc(&hw) < 0)
        return false;
    const auto pcmFormat = format.wBitsPerSample == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE;
    // Room for the three buffers the recorder keeps with the device.
    snd_pcm_uframes_t period = CSoundIn::kSamplesPerBuffer;
    // Four periods hold the three and one to spare.
    snd_pcm_uframes_t size = period * 4;
    int dir = 0;
    // The chain stops at the first refusal. Format, channels and rate must match exactly, while
    // the two sizes may be moved to the nearest the device offers; the last call puts the whole
    // set into effect.
    const bool ok = snd_pcm_hw_params_any(m_pcm, hw) >= 0 &&
                    snd_pcm_hw_params_set_access(m_pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) == 0 &&
                    snd_pcm_hw_params_set_format(m_pcm, hw, pcmFormat) == 0 &&
                    snd_pcm_hw_params_set_channels(m_pcm, hw, format.nChannels) == 0 &&
                    snd_pcm_hw_params_set_rate(m_pcm, hw, format.nSamplesPerSec, 0) == 0 &&
                    snd_pcm_hw_params_set_period_size_near(m_pcm, hw, &period, &dir) == 0 &&
                    snd_pcm_hw_params_set_buffer_size_near(m_pcm, hw, &size) == 0 &&
                    snd_pcm_hw_params(m_pcm, hw) == 0;
    snd_pcm_hw_params_free(hw);
    return ok;
}

bool CAlsaWaveIn::AddBuffer(WaveHeader* header) {
    std::lock_guard lock(m_lock);
    if (!m_pcm || !m_bAccepting || !header || !header->lpData)
        return false;
    header->dwBytesRecorded = 0;
    // Only the pointer is queued, so the header and its data must stay alive until the callback
    // returns them.
    m_queue.push_back(header);
    m_cond.notify_all();
    return true;
}

bool CAlsaWaveIn::Start() {
    if (!m_pcm || m_bRunning)
        return false;
    if (m_reader.joinable())
        m_reader.join(); // one that ended on a failed device
    if (const int err = snd_pcm_prepare(m_pcm); err < 0) {
        qCWarning(lcRecorder, "starting the ALSA capture device \"%s\": the system refused it (%s)",
                  m_name.c_str(), snd_strerror(err));
        return false;
    }
    // Set before the thread exists: ReadLoop tests it first and would end at once if it were still
    // false.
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

void CAlsaWaveIn::ReadLoop() {
    RaiseThreadPriority();
    snd_pcm_start(m_pcm);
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
            // Left at the front while it fills, so a Reset in the meantime finds it in the queue
            // and can return it.
            header = m_queue.front();
        }
        // Counted in sample frames: 8192 bytes at a block align of 4 are 2048 frames.
        const std::uint32_t want = header->dwBufferLength / m_format.nBlockAlign;
        std::uint32_t got = header->dwBytesRecorded / m_format.nBlockAlign;
        // This thread may run at real-time priority: every pass that reads
        // nothing sleeps, and a device that keeps failing ends the loop.
        int failures = 0;
        int lastError = 0;
        while (m_bRunning && got < want) {
            const PcmOps& ops = *g_ops.load();
            const int ready = ops.wait(m_pcm, 50);
            // After a successful recovery the read below is still tried; only a failed one counts.
            if (ready < 0 && ops.recover(m_pcm, ready, 1) < 0) {
                lastError = ready;
                if (++failures >= kFailuresBeforeGivingUp)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                continue;
            }
            const long n =
                ops.readi(m_pcm, header->lpData + got * m_format.nBlockAlign, want - got);
            if (n > 0) {
                got += std::uint32_t(n);
                failures = 0;
                continue;
            }
            // -EAGAIN just means no samples yet and is not a failure.
            if (n < 0 && n != -EAGAIN) {
                // An overrun loses samples but the recording goes on.
                if (ops.recover(m_pcm, int(n), 1) == 0) {
                    qCDebug(lcRecorder, "ALSA \"%s\": %s, recovered", m_name.c_str(),
                            snd_strerror(int(n)));
                    // Recovery from an overrun leaves the device prepared but not running.
                    snd_pcm_start(m_pcm);
                } else {
                    lastError = int(n);
                    if (++failures >= kFailuresBeforeGivingUp)
                        break;
                }
            }
            // Nothing read: never go round again at once.
            if (ready != 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(failures ? 20 : 2));
        }
        if (failures >= kFailuresBeforeGivingUp) {
            qCWarning(lcRecorder,
                      "reading the ALSA capture device \"%s\": the system refused %d times in "
                      "a row (%s); the sound recording stops",
                      m_name.c_str(), failures, snd_strerror(lastError));
            // Set before the callback, so HasFailed is already true inside it. The unfilled
            // buffers stay queued until Reset.
            m_bFailed = true;
            m_bRunning = false;
            if (m_failed)
                m_failed(this);
            break;
        }
        header->dwBytesRecorded = got * m_format.nBlockAlign;
        if (got < want)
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
        framesDelivered += got;
        // The due time counts from the start of the loop, so small errors do not add up: 4410
        // frames at 22050 Hz are due after 200 ms.
        const auto due =
            t0 + std::chrono::microseconds(framesDelivered * 1000000 / m_format.nSamplesPerSec);
        const auto now = std::chrono::steady_clock::now();
        if (due > now + std::chrono::milliseconds(5))
            std::this_thread::sleep_for(due - now);
    }
}

bool CAlsaWaveIn::Reset() {
    if (!m_pcm)
        return false;
    {
        // Both flags change under the lock, so the reader cannot test its wait condition just
        // before and then miss the notification. No buffer is accepted again until a new Open.
        std::lock_guard lock(m_lock);
        m_bAccepting = false;
        m_bRunning = false;
        m_cond.notify_all();
    }
    if (m_reader.joinable())
        m_reader.join();
    // Comes after the join, as the reader uses the device until it ends.
    snd_pcm_drop(m_pcm);
    std::deque<WaveHeader*> back;
    {
        std::lock_guard lock(m_lock);
        // Emptied in one step so the callbacks run without the lock.
        back.swap(m_queue);
    }
    for (WaveHeader* h : back)
        m_done(this, h);
    return true;
}

void CAlsaWaveIn::Close() {
    if (!m_pcm)
        return;
    Reset();
    snd_pcm_close(m_pcm);
    m_pcm = nullptr;
}
