#pragma once
// A wave-in device over ALSA: buffers queued with AddBuffer are filled in
// order by a reading thread and handed back through the callback, filled or,
// after Reset, as they are.
#include "medialib/WaveFormat.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

struct WaveHeader;
typedef struct _snd_pcm snd_pcm_t;

class CAlsaWaveIn {
  public:
    using Callback = std::function<void(CAlsaWaveIn*, WaveHeader*)>;
    using FailureCallback = std::function<void(CAlsaWaveIn*)>;

    // The three ALSA calls the reading thread makes; tests put a failing
    // device in their place.
    struct PcmOps {
        int (*wait)(snd_pcm_t*, int timeoutMs);
        long (*readi)(snd_pcm_t*, void* buffer, unsigned long frames);
        int (*recover)(snd_pcm_t*, int error, int silent);
    };
    static void SetPcmOpsForTests(const PcmOps* ops);

    CAlsaWaveIn() = default;
    ~CAlsaWaveIn();
    CAlsaWaveIn(const CAlsaWaveIn&) = delete;
    CAlsaWaveIn& operator=(const CAlsaWaveIn&) = delete;

    // Opens the capture device with a PCM format (8-bit unsigned or 16-bit).
    // failed is told, from the reading thread, when the device stops working
    // for good (unplugged); the reading thread has ended then.
    bool Open(const std::string& pcmName, const WaveFormatEx& format, Callback done,
              FailureCallback failed = {});
    bool HasFailed() const { return m_bFailed.load(); }
    // Queues a buffer; fails after Reset or when closed.
    bool AddBuffer(WaveHeader* header);
    bool Start();
    // Stops capturing and returns every queued buffer through the callback.
    bool Reset();
    void Close();

  private:
    void ReadLoop();
    bool Configure(const WaveFormatEx& format);

    snd_pcm_t* m_pcm = nullptr;
    VELORA_WAVEFORMAT_ALIGN WaveFormatEx m_format;
    Callback m_done;
    FailureCallback m_failed;
    std::atomic<bool> m_bFailed{false};
    std::mutex m_lock;
    std::condition_variable m_cond;
    std::deque<WaveHeader*> m_queue;
    bool m_bAccepting = false;
    std::atomic<bool> m_bRunning{false};
    std::string m_name;    // for the log
    std::jthread m_reader; // joined by Reset, at the latest by the destructor
};

// The highest scheduling priority this process may give the calling thread:
// real-time when allowed, else the lowest nice value allowed; never fails.
void RaiseThreadPriority();
