#pragma once
// A wave-in device: buffers queued with AddBuffer are filled in order from a
// sample source (ALSA, the sound server's monitor, both mixed) by a reading
// thread and handed back through the callback, filled or, after Reset, as
// they are.
#include "medialib/SampleSource.h"
#include "medialib/WaveFormat.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

struct WaveHeader;

class CWaveIn {
  public:
    using Callback = std::function<void(CWaveIn*, WaveHeader*)>;
    using FailureCallback = std::function<void(CWaveIn*)>;

    CWaveIn() = default;
    ~CWaveIn();
    CWaveIn(const CWaveIn&) = delete;
    CWaveIn& operator=(const CWaveIn&) = delete;

    // Opens the capture device with a PCM format (8-bit unsigned or 16-bit).
    // failed is told, from the reading thread, when the device stops working
    // for good (unplugged); the reading thread has ended then.
    bool Open(const std::string& pcmName, const WaveFormatEx& format, Callback done,
              FailureCallback failed = {});
    // The same on a source opened with `format`.
    bool Open(std::unique_ptr<SampleSource> source, const WaveFormatEx& format, Callback done,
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

    std::unique_ptr<SampleSource> m_source; // null when closed
    VELORA_WAVEFORMAT_ALIGN WaveFormatEx m_format;
    Callback m_done;
    FailureCallback m_failed;
    std::atomic<bool> m_bFailed{false};
    std::mutex m_lock;
    std::condition_variable m_cond;
    std::deque<WaveHeader*> m_queue;
    bool m_bAccepting = false;
    std::atomic<bool> m_bRunning{false};
    std::jthread m_reader; // joined by Reset, at the latest by the destructor
};

// The highest scheduling priority this process may give the calling thread:
// real-time when allowed, else the lowest nice value allowed; never fails.
void RaiseThreadPriority();
