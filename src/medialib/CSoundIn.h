#pragma once
// Sound recorder for one recording: captures from an ALSA device, the sound
// server's monitor of the speakers, or both mixed, into three cycling buffers of 1000 sample frames
// and appends each filled buffer to a temporary WAV file on a thread of its own.
#include "medialib/AudioInput.h"
#include "medialib/WaveFormat.h"

#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class CWaveFile;
class CWaveIn;
class SampleSource;

// One buffer given to the device.
struct WaveHeader {
    std::uint8_t* lpData = nullptr;
    std::uint32_t dwBufferLength = 0;
    std::uint32_t dwBytesRecorded = 0;
    bool prepared = false;
    // When its last sample was captured (steady clock, set by the device).
    std::chrono::steady_clock::time_point capturedUntil{};
};

class CSoundIn {
  public:
    using DataHandler = std::function<void(const std::uint8_t* data, std::size_t bytes, CSoundIn&)>;

    // Creates and starts the recorder's thread.
    CSoundIn();
    // Stops the recorder and ends its thread.
    virtual ~CSoundIn();
    CSoundIn(const CSoundIn&) = delete;
    CSoundIn& operator=(const CSoundIn&) = delete;

    // device: index into the capture device list, (unsigned)-1 for "default".
    // format: null keeps the current one. fileName: null or empty makes a
    // temporary name in the folder. True when the device is capturing.
    virtual bool Start(unsigned device, const WaveFormatEx* format, const QString* fileName);
    // The same on an ALSA device named directly ("default", "null", "hw:1").
    bool StartOnDevice(const std::string& alsaName, const WaveFormatEx* format,
                       const QString* fileName);
    virtual void Stop();

    // What the next Start records: the device, the computer's sound or both.
    // Without a sound server the device is recorded (and the user told once).
    void SetSource(AudioSource source) { m_source = source; }
    // Keep the sound of the next Start in memory until PictureStarts names
    // the picture's first instant; what was captured before it is dropped,
    // so that the file's first sample and the first frame are one instant.
    void HoldUntilPictureStarts();
    void PictureStarts(std::chrono::steady_clock::time_point at);

    // What the running (or last) recording takes.
    AudioSource SourceInUse() const { return m_sourceInUse.load(); }

    // A filled buffer came back from the device (runs on the recorder's thread).
    void OnWIM_DATA(CWaveIn* device, WaveHeader* header);
    // Gives one more buffer to the device; returns the number of buffers out.
    int AddInputBufferToQueue();

    // Folder for the temporary WAV file; created if missing. False for an
    // empty folder or one that cannot be made (the old one is kept).
    bool SetFolder(const QString& folder);
    QString GetTempWaveFileName() const;

    // Raises the recorder's thread (and the device's reading thread) to the
    // highest priority the system allows; never fails.
    void SetThreadPriorityTimeCritical();

    // Set once the first buffer arrived while recording; cleared by Start.
    bool DataReceived() const { return m_bDataReceived.load(); }
    bool IsRecording() const { return m_bRecording.load(); }
    // errno of a failed write to a WAV file that was open (a full disk); 0
    // for none. The sound recording has stopped itself then.
    int WriteError() const { return m_nWriteError.load(); }
    // The device stopped working for good; the sound recording stopped itself.
    bool DeviceFailed() const { return m_bDeviceFailed.load(); }
    QString FileName() const;
    const WaveFormatEx& RecordingFormat() const { return m_Format; }
    int BuffersOut() const;

    // Replaces the default handler (append to the WAV file, stop on failure).
    void SetDataHandler(DataHandler handler) { m_DataHandler = std::move(handler); }

    static constexpr unsigned kSamplesPerBuffer = 1000;
    static constexpr int kBufferCount = 3;

  private:
    struct Message {
        enum Kind { Data, Quit, Call } kind;
        CWaveIn* device = nullptr;
        WaveHeader* header = nullptr;
        std::function<void()> call;
    };
    void PostMessage(Message msg);
    // Stops from the recorder's own thread after a failure, unless a stop
    // is under way elsewhere (that one finishes the job).
    void PostSelfStop();
    void ThreadMain();
    bool DispatchOne(std::chrono::milliseconds wait);
    void WaitForBuffersOut();
    void FreeHeader(WaveHeader* header);
    bool OnRecorderThread() const;
    int FindSlot(const WaveHeader* header) const;
    std::unique_ptr<SampleSource> OpenSource(const std::string& alsaName);
    // The part of a filled buffer that goes to the file now (none while held).
    void Deliver(const WaveHeader& header);
    void DeliverHeld(); // with m_holdLock held
    // Hands samples to the data handler, kept to the system clock.
    void ToFile(const std::uint8_t* data, std::size_t bytes,
                std::chrono::steady_clock::time_point capturedUntil,
                std::optional<std::chrono::steady_clock::time_point> pictureStart);

    VELORA_WAVEFORMAT_ALIGN WaveFormatEx m_Format;
    unsigned m_nSamplesPerBuffer = kSamplesPerBuffer;
    QString m_strFileName;
    std::atomic<bool> m_bDataReceived{false};
    std::atomic<int> m_nWriteError{0};
    std::atomic<bool> m_bDeviceFailed{false};
    DataHandler m_DataHandler;
    std::unique_ptr<CWaveIn> m_hWaveIn; // null when closed
    WaveHeader* m_pWaveHdr[kBufferCount] = {};
    int m_nBuffersOut = 0;
    std::thread::id m_nThreadID;
    std::atomic<bool> m_bRecording{false};
    std::unique_ptr<CWaveFile> m_pWaveFile;
    std::mutex m_fileLock;              // the WAV file between writer and Stop
    WaveHeader* m_pInHandler = nullptr; // the buffer the data handler is using
    QString m_strFolder;
    AudioSource m_source = AudioSource::Microphone;
    std::atomic<AudioSource> m_sourceInUse{AudioSource::Microphone};
    struct HeldBuffer {
        std::vector<std::uint8_t> data;
        std::chrono::steady_clock::time_point capturedUntil;
    };
    std::mutex m_holdLock; // the three below
    bool m_bHold = false;
    std::optional<std::chrono::steady_clock::time_point> m_pictureStart;
    std::vector<HeldBuffer> m_held;
    std::uint64_t m_framesToFile = 0;    // since the picture started
    std::vector<std::uint8_t> m_stretch; // a buffer with frames repeated

    mutable std::mutex m_slotLock; // slots, count, file name
    std::mutex m_queueLock;
    std::condition_variable m_queueCond;
    std::deque<Message> m_queue;
    std::recursive_mutex m_stopLock; // one Stop at a time
    std::mutex m_startLock;
    std::condition_variable m_startCond;
    bool m_bThreadStarted = false;
    std::jthread m_thread; // ends on the Quit message the destructor posts
};
