#include "medialib/CSoundIn.h"

#include "medialib/AlsaSource.h"
#include "medialib/AudioInput.h"
#include "medialib/CWaveFile.h"
#include "medialib/MediaLog.h"
#include "medialib/MixedSource.h"
#include "medialib/NoteBox.h"
#include "medialib/PulseMonitorSource.h"
#include "medialib/WaveIn.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <ctime>
#include <new>
#include <random>

CSoundIn::CSoundIn() {
    m_Format = MakePcmFormat(22050, 2, 16);
    // Appends each buffer; an unwritable file ends the sound recording. The
    // stop is queued so that it runs after this buffer has been handled.
    m_DataHandler = [](const std::uint8_t* data, std::size_t bytes, CSoundIn& self) {
        std::lock_guard lock(self.m_fileLock);
        if (!self.m_pWaveFile)
            return;
        const bool wasOpen = self.m_pWaveFile->IsWriting();
        if (self.m_pWaveFile->Write(data, bytes))
            return;
        // A file that never opened only costs the sound; one that stops
        // taking data (a full disk) is an error the recording must report.
        if (wasOpen) {
            const int error = self.m_pWaveFile->LastError();
            self.m_nWriteError = error ? error : EIO;
        }
        self.PostSelfStop();
    };
    m_thread = std::jthread([this] { ThreadMain(); });
    std::unique_lock lock(m_startLock);
    m_startCond.wait(lock, [this] { return m_bThreadStarted; });
}

CSoundIn::~CSoundIn() {
    Stop();
    PostMessage({Message::Quit, nullptr, nullptr, {}});
    if (m_thread.joinable())
        m_thread.join();
    // Anything the device still held when the thread ended.
    std::lock_guard lock(m_slotLock);
    for (auto& slot : m_pWaveHdr) {
        FreeHeader(slot);
        slot = nullptr;
    }
}

void CSoundIn::ThreadMain() {
    {
        std::lock_guard lock(m_startLock);
        m_nThreadID = std::this_thread::get_id();
        m_bThreadStarted = true;
    }
    m_startCond.notify_all();
    for (;;) {
        std::unique_lock lock(m_queueLock);
        m_queueCond.wait(lock, [this] { return !m_queue.empty(); });
        Message msg = std::move(m_queue.front());
        m_queue.pop_front();
        lock.unlock();
        if (msg.kind == Message::Quit)
            return;
        if (msg.kind == Message::Data)
            OnWIM_DATA(msg.device, msg.header);
        else if (msg.call)
            msg.call();
    }
}

void CSoundIn::PostSelfStop() {
    PostMessage({Message::Call, nullptr, nullptr, [this] {
                     if (!m_stopLock.try_lock())
                         return;
                     Stop();
                     m_stopLock.unlock();
                 }});
}

void CSoundIn::PostMessage(Message msg) {
    {
        std::lock_guard lock(m_queueLock);
        m_queue.push_back(std::move(msg));
    }
    m_queueCond.notify_all();
}

bool CSoundIn::DispatchOne(std::chrono::milliseconds wait) {
    std::unique_lock lock(m_queueLock);
    if (!m_queueCond.wait_for(lock, wait, [this] {
            return !m_queue.empty() && m_queue.front().kind != Message::Quit;
        }))
        return false;
    Message msg = std::move(m_queue.front());
    m_queue.pop_front();
    lock.unlock();
    if (msg.kind == Message::Data)
        OnWIM_DATA(msg.device, msg.header);
    else if (msg.call)
        msg.call();
    return true;
}

bool CSoundIn::OnRecorderThread() const {
    return std::this_thread::get_id() == m_nThreadID;
}

int CSoundIn::FindSlot(const WaveHeader* header) const {
    for (int i = 0; i < kBufferCount; ++i)
        if (header && m_pWaveHdr[i] == header)
            return i;
    return -1;
}

void CSoundIn::FreeHeader(WaveHeader* header) {
    if (!header)
        return;
    delete[] header->lpData;
    delete header;
}

int CSoundIn::BuffersOut() const {
    std::lock_guard lock(m_slotLock);
    return m_nBuffersOut;
}

QString CSoundIn::FileName() const {
    std::lock_guard lock(m_slotLock);
    return m_strFileName;
}

bool CSoundIn::SetFolder(const QString& folder) {
    if (folder.isEmpty())
        return false;
    if (!QDir().mkpath(folder)) {
        qCWarning(lcRecorder).noquote().nospace()
            << "making the sound folder " << folder << ": the system refused it";
        return false;
    }
    m_strFolder = folder;
    return true;
}

QString CSoundIn::GetTempWaveFileName() const {
    QString dir;
    if (!m_strFolder.isEmpty() && QFileInfo(m_strFolder).isDir())
        dir = m_strFolder;
    else if (QFileInfo(QDir::tempPath()).isDir())
        dir = QDir::tempPath();
    else
        dir = QCoreApplication::applicationDirPath();
    QString name = dir + QStringLiteral("/~temp001.wav");
    // One generator per call, seeded with the time, so that a busy second
    // does not draw the same number again and again.
    std::minstd_rand random(unsigned(std::time(nullptr)));
    while (QFileInfo::exists(name))
        name = dir + QStringLiteral("/~temp%1.wav").arg(random() % 32768);
    return name;
}

void CSoundIn::SetThreadPriorityTimeCritical() {
    // The device's reading thread raises itself when it starts; this raises
    // the thread that writes the file.
    PostMessage({Message::Call, nullptr, nullptr, [] { RaiseThreadPriority(); }});
}

bool CSoundIn::Start(unsigned device, const WaveFormatEx* format, const QString* fileName) {
    return StartOnDevice(AudioDeviceName(int(device)), format, fileName);
}

bool CSoundIn::StartOnDevice(const std::string& alsaName, const WaveFormatEx* format,
                             const QString* fileName) {
    {
        std::lock_guard lock(m_slotLock);
        if (m_hWaveIn || !m_DataHandler)
            return false;
    }
    m_bDataReceived = false;
    m_nWriteError = 0;
    m_bDeviceFailed = false;
    WaitForBuffersOut();
    if (format) {
        m_Format = *format;
        m_Format.cbSize = 0; // PCM carries no extra bytes
    }
    std::lock_guard fileLock(m_fileLock);
    m_pWaveFile.reset();
    const QString name = fileName && !fileName->isEmpty() ? *fileName : GetTempWaveFileName();
    {
        std::lock_guard lock(m_slotLock);
        m_strFileName = name;
    }
    m_pWaveFile = std::make_unique<CWaveFile>(name, m_Format);
    // A start that fails leaves no empty WAV file behind.
    auto fail = [&] {
        const bool ours = m_pWaveFile && m_pWaveFile->IsWriting();
        m_pWaveFile.reset();
        if (ours)
            QFile::remove(name);
        std::lock_guard lock(m_slotLock);
        m_strFileName.clear();
        return false;
    };

    auto device = std::make_unique<CWaveIn>();
    // Filled buffers come to this recorder's thread as messages; a device
    // that dies ends the sound recording as a failed write does.
    const bool opened = device->Open(
        OpenSource(alsaName), m_Format,
        [this](CWaveIn* d, WaveHeader* h) {
            PostMessage({Message::Data, d, h, {}});
        },
        [this](CWaveIn*) {
            m_bDeviceFailed = true;
            PostSelfStop();
        });
    if (!opened)
        return fail();
    {
        std::lock_guard lock(m_slotLock);
        m_hWaveIn = std::move(device);
    }
    for (int i = 0; i < kBufferCount; ++i)
        AddInputBufferToQueue();
    bool started;
    {
        std::lock_guard lock(m_slotLock);
        started = m_hWaveIn->Start();
    }
    if (!started) {
        std::unique_ptr<CWaveIn> closing;
        {
            std::lock_guard lock(m_slotLock);
            closing = std::move(m_hWaveIn);
        }
        closing.reset(); // hands its buffers back; they are freed as they arrive
        return fail();
    }
    m_bRecording = true;
    return true;
}

std::unique_ptr<SampleSource> CSoundIn::OpenSource(const std::string& alsaName) {
    if (!IsRecordablePcm(m_Format))
        return nullptr;
    std::unique_ptr<SampleSource> monitor;
    if (m_source != AudioSource::Microphone) {
        std::string why;
        monitor = PulseMonitorSource::Open(m_Format, &why);
        if (!monitor) {
            qCWarning(lcRecorder,
                      "recording the computer's sound: no sound server answers (%s); "
                      "the microphone is recorded instead",
                      why.c_str());
            // Once per run: every recording would repeat the same news.
            static std::atomic<bool> told{false};
            if (!told.exchange(true))
                NoteBox(QStringLiteral("No sound server is running, so the computer's sound "
                                       "cannot be recorded. The microphone is recorded instead."));
        }
    }
    if (monitor && m_source == AudioSource::ComputerSound) {
        m_sourceInUse = AudioSource::ComputerSound;
        return monitor;
    }
    auto microphone = AlsaSource::Open(alsaName, m_Format);
    if (!monitor) {
        m_sourceInUse = AudioSource::Microphone;
        return microphone;
    }
    if (!microphone) {
        qCWarning(lcRecorder,
                  "recording the microphone with the computer's sound: the "
                  "microphone cannot be opened; the computer's sound alone is recorded");
        m_sourceInUse = AudioSource::ComputerSound;
        return monitor;
    }
    m_sourceInUse = AudioSource::Both;
    return std::make_unique<MixedSource>(std::move(microphone), std::move(monitor),
                                         m_Format.wBitsPerSample, m_Format.nBlockAlign);
}

int CSoundIn::AddInputBufferToQueue() {
    const std::size_t bytes = std::size_t(m_Format.nBlockAlign) * m_nSamplesPerBuffer;
    auto* header = new (std::nothrow) WaveHeader{};
    std::uint8_t* data = header ? new (std::nothrow) std::uint8_t[bytes]() : nullptr;
    if (!data) {
        delete header;
        // Shown without holding the slots: the box waits for the user.
        NoteBox(QStringLiteral("Out of memory for audio buffer!"));
        return BuffersOut();
    }
    std::lock_guard lock(m_slotLock);
    if (m_nBuffersOut >= kBufferCount || !m_hWaveIn) {
        delete[] data;
        delete header;
        return m_nBuffersOut;
    }
    header->lpData = data;
    header->dwBufferLength = std::uint32_t(bytes);
    header->prepared = true;
    if (!m_hWaveIn->AddBuffer(header)) {
        header->prepared = false;
        FreeHeader(header);
        return m_nBuffersOut;
    }
    m_pWaveHdr[m_nBuffersOut] = header;
    ++m_nBuffersOut;
    return m_nBuffersOut;
}

void CSoundIn::OnWIM_DATA(CWaveIn* device, WaveHeader* header) {
    {
        std::lock_guard lock(m_slotLock);
        // A buffer freed by Stop after its wait may still have a message queued.
        if (FindSlot(header) < 0)
            return;
        header->prepared = false;
        m_pInHandler = header;
    }
    if (m_bRecording) {
        m_bDataReceived = true;
        Deliver(*header);
        std::lock_guard lock(m_slotLock);
        m_pInHandler = nullptr;
        if (FindSlot(header) < 0)
            return;
        header->prepared = true;
        if (m_bRecording && m_hWaveIn && m_hWaveIn.get() == device && m_hWaveIn->AddBuffer(header))
            return;
        header->prepared = false;
    }
    std::lock_guard lock(m_slotLock);
    m_pInHandler = nullptr;
    const int slot = FindSlot(header);
    if (slot < 0)
        return;
    // Keep the slots packed so that the count always names the next free one.
    for (int i = slot; i + 1 < kBufferCount; ++i)
        m_pWaveHdr[i] = m_pWaveHdr[i + 1];
    m_pWaveHdr[kBufferCount - 1] = nullptr;
    FreeHeader(header);
    --m_nBuffersOut;
}

void CSoundIn::HoldUntilPictureStarts() {
    std::lock_guard lock(m_holdLock);
    m_bHold = true;
    m_pictureStart.reset();
    m_framesToFile = 0;
}

void CSoundIn::PictureStarts(std::chrono::steady_clock::time_point at) {
    std::lock_guard lock(m_holdLock);
    if (!m_bHold || m_pictureStart)
        return;
    m_pictureStart = at;
    // Runs on the recorder's thread, after the buffers already queued there.
    PostMessage({Message::Call, nullptr, nullptr, [this] {
                     std::lock_guard held(m_holdLock);
                     DeliverHeld();
                 }});
}

void CSoundIn::Deliver(const WaveHeader& header) {
    std::optional<std::chrono::steady_clock::time_point> start;
    {
        std::lock_guard lock(m_holdLock);
        if (m_bHold) {
            m_held.push_back(
                {std::vector<std::uint8_t>(header.lpData, header.lpData + header.dwBufferLength),
                 header.capturedUntil});
            if (m_pictureStart)
                DeliverHeld();
            return;
        }
        start = m_pictureStart;
    }
    ToFile(header.lpData, header.dwBufferLength, header.capturedUntil, start);
}

void CSoundIn::ToFile(const std::uint8_t* data, std::size_t bytes,
                      std::chrono::steady_clock::time_point capturedUntil,
                      std::optional<std::chrono::steady_clock::time_point> pictureStart) {
    // The sound server runs on a clock of its own, a little fast or slow
    // against the picture's (0.013 % here: 80 ms in ten minutes). Dropping
    // or repeating a frame now and then keeps the file on the system clock. The microphone device
    // is left as it comes: ALSA's "null" delivers ahead of any clock.
    const std::size_t block = m_Format.nBlockAlign ? m_Format.nBlockAlign : 1;
    std::size_t frames = bytes / block;
    if (!pictureStart || capturedUntil.time_since_epoch().count() == 0 ||
        m_sourceInUse.load() == AudioSource::Microphone || frames == 0) {
        m_DataHandler(data, bytes, *this);
        return;
    }
    const double rate = double(m_Format.nSamplesPerSec);
    const double due = std::chrono::duration<double>(capturedUntil - *pictureStart).count() * rate;
    const double excess = double(m_framesToFile + frames) - due;
    const double slack = rate * 0.010; // the latency's jitter
    const std::size_t step = std::max<std::size_t>(1, frames / 200);
    if (excess > slack) {
        frames -= std::min(step, frames - 1);
    } else if (excess < -slack) {
        m_stretch.assign(data, data + frames * block);
        for (std::size_t i = 0; i < step; ++i)
            m_stretch.insert(m_stretch.end(), data + (frames - 1) * block, data + frames * block);
        frames += step;
        data = m_stretch.data();
    }
    m_framesToFile += frames;
    m_DataHandler(data, frames * block, *this);
}

void CSoundIn::DeliverHeld() {
    if (!m_bHold)
        return;
    const std::size_t block = m_Format.nBlockAlign ? m_Format.nBlockAlign : 1;
    for (const HeldBuffer& b : m_held) {
        std::size_t skip = 0;
        if (m_pictureStart && b.capturedUntil.time_since_epoch().count() != 0) {
            // Samples captured before the picture's first instant go.
            const std::size_t frames = b.data.size() / block;
            const double before =
                std::chrono::duration<double>(b.capturedUntil - *m_pictureStart).count();
            const double keep = before * double(m_Format.nSamplesPerSec);
            if (keep <= 0)
                skip = frames;
            else if (keep < double(frames))
                skip = frames - std::size_t(keep);
        }
        if (skip * block < b.data.size())
            ToFile(b.data.data() + skip * block, b.data.size() - skip * block, b.capturedUntil,
                   m_pictureStart);
    }
    m_held.clear();
    // Once the start is found, later buffers go straight to the file.
    if (m_pictureStart)
        m_bHold = false;
}

void CSoundIn::WaitForBuffersOut() {
    // On the recorder's own thread (a stop after a failed write) the returned
    // buffers are among the messages this loop dispatches; a buffer the data
    // handler is using right now is not waited for.
    const bool own = OnRecorderThread();
    auto outstanding = [&] {
        std::lock_guard lock(m_slotLock);
        return m_nBuffersOut - (own && m_pInHandler ? 1 : 0);
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000);
    while (outstanding() > 0 && std::chrono::steady_clock::now() < deadline) {
        if (own)
            DispatchOne(std::chrono::milliseconds(10));
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::lock_guard lock(m_slotLock);
    // Free what the device never gave back, except the buffer in the handler:
    // OnWIM_DATA frees that one when the handler returns.
    int kept = 0;
    for (auto& slot : m_pWaveHdr) {
        if (slot && slot == m_pInHandler)
            m_pWaveHdr[kept++] = slot;
        else
            FreeHeader(slot);
    }
    for (int i = kept; i < kBufferCount; ++i)
        m_pWaveHdr[i] = nullptr;
    m_nBuffersOut = kept;
}

void CSoundIn::Stop() {
    std::lock_guard stopping(m_stopLock);
    CWaveIn* device = nullptr;
    {
        std::lock_guard lock(m_slotLock);
        device = m_hWaveIn.get();
    }
    if (!device)
        return;
    m_bRecording = false;
    if (!device->Reset())
        return;
    WaitForBuffersOut();
    std::unique_ptr<CWaveIn> closing;
    {
        std::lock_guard lock(m_slotLock);
        closing = std::move(m_hWaveIn);
    }
    closing.reset();
    {
        // A stop before the picture started keeps the sound as it came.
        std::lock_guard held(m_holdLock);
        DeliverHeld();
        m_bHold = false;
        m_pictureStart.reset();
    }
    std::lock_guard lock(m_fileLock);
    m_pWaveFile.reset(); // writes the two RIFF sizes
}
