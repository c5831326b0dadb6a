/*
 * Captures PCM from an ALSA device in non-blocking mode. Open configures the device and hands the
 * handle to the object, which closes it when destroyed. Prepare readies the stream, the first Read
 * after it starts the capture, and Drop stops it, so Prepare is needed again before more reading.
 * Read gathers frames in short waits so that it can be stopped, recovers from overruns, and gives
 * up on a device that keeps failing.
 */
#include "medialib/AlsaSource.h"

#include "medialib/AudioInput.h"
#include "medialib/CSoundIn.h"
#include "medialib/MediaLog.h"

#include <alsa/asoundlib.h>
#include <chrono>
#include <thread>

namespace {

// These three wrappers give the ALSA calls the plain signatures that PcmOps asks for.
int RealWait(snd_pcm_t* pcm, int timeoutMs) {
    return snd_pcm_wait(pcm, timeoutMs);
}
long RealReadi(snd_pcm_t* pcm, void* buffer, unsigned long frames) {
    return snd_pcm_readi(pcm, buffer, frames);
}
int RealRecover(snd_pcm_t* pcm, int error, int silent) {
    return snd_pcm_recover(pcm, error, silent);
}
const AlsaSource::PcmOps kAlsaOps{RealWait, RealReadi, RealRecover};
// Atomic because Read loads it on each pass while another thread may swap the table. A table set
// here must outlive its use, as only the pointer is kept.
std::atomic<const AlsaSource::PcmOps*> g_ops{&kAlsaOps};

// Errors in a row without a sample read before the device counts as gone.
constexpr int kFailuresBeforeGivingUp = 5;

// Each call narrows the set of configurations left in hw, and the last one installs the result.
// Access, format, channels and rate must match exactly, so no resampled or converted data slips in
// unnoticed; period and buffer size may be rounded to what the device offers.
bool Configure(snd_pcm_t* pcm, const WaveFormatEx& format) {
    snd_pcm_hw_params_t* hw = nullptr;
    if (snd_pcm_hw_params_malloc(&hw) < 0)
        return false;
    const auto pcmFormat = format.wBitsPerSample == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE;
    // Room for the three buffers the recorder keeps with the device.
    snd_pcm_uframes_t period = CSoundIn::kSamplesPerBuffer;
    snd_pcm_uframes_t size = period * 4;
    int dir = 0;
    const bool ok = snd_pcm_hw_params_any(pcm, hw) >= 0 &&
                    snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) == 0 &&
                    snd_pcm_hw_params_set_format(pcm, hw, pcmFormat) == 0 &&
                    snd_pcm_hw_params_set_channels(pcm, hw, format.nChannels) == 0 &&
                    snd_pcm_hw_params_set_rate(pcm, hw, format.nSamplesPerSec, 0) == 0 &&
                    snd_pcm_hw_params_set_period_size_near(pcm, hw, &period, &dir) == 0 &&
                    snd_pcm_hw_params_set_buffer_size_near(pcm, hw, &size) == 0 &&
                    snd_pcm_hw_params(pcm, hw) == 0;
    snd_pcm_hw_params_free(hw);
    return ok;
}

} // namespace

// Null puts the real ALSA calls back.
void AlsaSource::SetPcmOpsForTests(const PcmOps* ops) {
    g_ops = ops ? ops : &kAlsaOps;
}

// SND_PCM_NONBLOCK keeps the open from waiting for a busy device and makes a read without data
// return -EAGAIN, which Read relies on.
std::unique_ptr<AlsaSource> AlsaSource::Open(const std::string& pcmName,
                                             const WaveFormatEx& format) {
    InstallQuietErrors();
    snd_pcm_t* pcm = nullptr;
    if (const int err =
            snd_pcm_open(&pcm, pcmName.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK);
        err < 0) {
        qCWarning(lcRecorder, "opening the ALSA capture device \"%s\": the system refused it (%s)",
                  pcmName.c_str(), snd_strerror(err));
        return nullptr;
    }
    if (!Configure(pcm, format)) {
        qCWarning(lcRecorder,
                  "setting up the ALSA capture device \"%s\": it refused %u Hz, %u channels, "
                  "%u-bit",
                  pcmName.c_str(), unsigned(format.nSamplesPerSec), unsigned(format.nChannels),
                  unsigned(format.wBitsPerSample));
        snd_pcm_close(pcm);
        return nullptr;
    }
    return std::unique_ptr<AlsaSource>(
        new AlsaSource(pcm, pcmName, format.nBlockAlign, format.nSamplesPerSec));
}

AlsaSource::AlsaSource(snd_pcm_t* pcm, std::string name, unsigned blockAlign, unsigned rate)
    : m_pcm(pcm), m_name(std::move(name)), m_blockAlign(blockAlign), m_rate(rate) {}

// 2205 waiting frames at 44100 Hz are 2205 * 1000000 / 44100 = 50000 microseconds. A zero rate, a
// failed query or a negative delay counts as no latency.
std::chrono::microseconds AlsaSource::Latency() const {
    // Frames captured but not read yet.
    snd_pcm_sframes_t delay = 0;
    if (m_rate == 0 || snd_pcm_delay(m_pcm, &delay) < 0 || delay < 0)
        return {};
    return std::chrono::microseconds(std::int64_t(delay) * 1000000 / m_rate);
}

AlsaSource::~AlsaSource() {
    snd_pcm_close(m_pcm);
}

// Clearing m_started makes the next Read start the capture.
bool AlsaSource::Prepare() {
    m_started = false;
    if (const int err = snd_pcm_prepare(m_pcm); err < 0) {
        qCWarning(lcRecorder, "starting the ALSA capture device \"%s\": the system refused it (%s)",
                  m_name.c_str(), snd_strerror(err));
        return false;
    }
    return true;
}

// Frames captured but not yet read are discarded.
void AlsaSource::Drop() {
    snd_pcm_drop(m_pcm);
    m_started = false;
}

std::string AlsaSource::ErrorText(long error) const {
    return snd_strerror(int(error));
}

// Returns the frames read, fewer than want when keepGoing is cleared, or a negative ALSA error
// once the failure limit is reached. The buffer must hold want * m_blockAlign bytes.
long AlsaSource::Read(std::uint8_t* into, std::uint32_t want, const std::atomic<bool>& keepGoing) {
    if (!m_started) {
        snd_pcm_start(m_pcm);
        m_started = true;
    }
    std::uint32_t got = 0;
    // The reading thread may run at real-time priority: every pass that
    // reads nothing sleeps, and a device that keeps failing ends the read.
    int failures = 0;
    int lastError = 0;
    while (keepGoing && got < want) {
        const PcmOps& ops = *g_ops.load();
        // The 50 ms limit bounds how long a cleared keepGoing goes unnoticed here. The result is
        // positive when frames are ready, 0 on a timeout and negative on an error.
        const int ready = ops.wait(m_pcm, 50);
        if (ready < 0 && ops.recover(m_pcm, ready, 1) < 0) {
            lastError = ready;
            // A device whose wait keeps failing is given up at the fifth error, after four sleeps
            // of 20 ms.
            if (++failures >= kFailuresBeforeGivingUp)
                return lastError;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        // The offset is in bytes but the counts are in frames: after 100 frames of 4 bytes, the
        // next go to byte 400.
        const long n = ops.readi(m_pcm, into + got * m_blockAlign, want - got);
        if (n > 0) {
            got += std::uint32_t(n);
            // Only errors in a row count, so occasional overruns in a long recording never add up
            // to the limit.
            failures = 0;
            continue;
        }
        // -EAGAIN means that no data has arrived yet and is not a failure.
        if (n < 0 && n != -EAGAIN) {
            // An overrun loses samples but the recording goes on.
            if (ops.recover(m_pcm, int(n), 1) == 0) {
                qCDebug(lcRecorder, "ALSA \"%s\": %s, recovered", m_name.c_str(),
                        snd_strerror(int(n)));
                // Recovery leaves the stream prepared but not running.
                snd_pcm_start(m_pcm);
            } else {
                lastError = int(n);
                if (++failures >= kFailuresBeforeGivingUp)
                    return lastError;
            }
        }
        // Nothing read: never go round again at once.
        if (ready != 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(failures ? 20 : 2));
    }
    return long(got);
}
