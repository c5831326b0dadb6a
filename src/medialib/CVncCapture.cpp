// The recorder object: states, lock, folders, start and stop, settings.
#include "medialib/velora.h"

#include "medialib/CDlgAudioOptions.h"
#include "medialib/CDlgFixedRegion.h"
#include "medialib/CDlgVideoOptions.h"
#include "medialib/CSoundIn.h"
#include "medialib/CVncDriver.h"
#include "medialib/CaptureSettings.h"
#include "medialib/PortalMirror.h"
#include "medialib/FrameMemory.h"
#include "medialib/RecorderShared.h"
#include "medialib/VeloraTexts.h"
#include "platform/MessageBox.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <thread>

namespace {

// Registered message numbers live in 0xC000..0xFFFF; every library that
// registers the same name gets the same number, with no shared registry.
unsigned RegisterMessageName(const char* name) {
    std::uint32_t h = 2166136261u;
    for (const char* p = name; *p; ++p)
        h = (h ^ std::uint8_t(*p)) * 16777619u;
    return 0xC000u + (h % 0x4000u);
}

} // namespace

const unsigned CVncCapture::UM_KELO_CAPTURE_REG_MSG =
    RegisterMessageName("KELO_CAPTURE_REG_MSG_STRING");

CVncCapture::CVncCapture(IVeloraTarget* notify)
    : CVncCapture(notify, MakeMirrorEngine()) {}

CVncCapture::CVncCapture(IVeloraTarget* notify, std::unique_ptr<IMirrorEngine> engine)
    : m_pDriver(std::move(engine)), m_pNotify(notify),
      m_pSettings(std::make_unique<CaptureSettings>()),
      m_pShared(std::make_shared<RecorderShared>()) {
    m_pSettings->Reset();
    m_pShared->notify = notify;
    m_pShared->owner = this;
}

CVncCapture::~CVncCapture() {
    StopCapture();
    FreeBitmapMem();
    m_Watermark.clear();
    WaitForRecordingThread();
    {
        std::lock_guard lock(m_pShared->ownerLock);
        m_pShared->owner = nullptr;
    }
    // Merges get a bounded time: an exit must not hang on a slow or stuck
    // disk. One still running is abandoned; its inputs stay in Temp.
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(m_nExitMergeWaitMs);
    for (;;) {
        {
            std::lock_guard lock(m_pShared->lock);
            if (m_pShared->mergeCount == 0 || Clock::now() >= deadline) {
                for (const QString& file : m_pShared->partialFiles)
                    QFile::remove(file);
                m_pShared->partialFiles.clear();
                m_pShared->notify = nullptr;
                break;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    m_pDriver.reset();
}

void CVncCapture::WaitForRecordingThread() {
    // Plain waiting: the thread never needs this thread to finish (its boxes
    // are shown without waiting for them).
    while (m_nThreadsRunning.load() > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

void CVncCapture::Notify(const QString& text, unsigned style, std::function<void(int)> done) {
    if (m_pNotify)
        m_pNotify->ShowMessageBox(text, QString::fromLatin1(kTextNote), style, std::move(done));
}

void CVncCapture::PostCompletion(int wParam, int lParam) {
    if (m_pNotify)
        m_pNotify->PostMessage(UM_KELO_CAPTURE_REG_MSG, std::uintptr_t(wParam),
                               std::intptr_t(lParam));
}

namespace {

int MakeFolder(const QString& folder) {
    if (folder.isEmpty())
        return 0;
    return QDir().mkpath(folder) ? 1 : 0;
}

} // namespace

int CVncCapture::SetTempDir(const QString& folder) {
    if (!MakeFolder(folder))
        return 0;
    std::lock_guard lock(m_Lock);
    m_strTempDir = folder;
    return 1;
}

int CVncCapture::SetFinalDir(const QString& folder) {
    if (!MakeFolder(folder))
        return 0;
    std::lock_guard lock(m_Lock);
    m_strFinalDir = folder;
    return 1;
}

QString CVncCapture::ResolvedTempFolder() {
    std::lock_guard lock(m_Lock);
    if (!m_strTempDir.isEmpty() && QFileInfo(m_strTempDir).isDir())
        return m_strTempDir;
    if (QFileInfo(QDir::tempPath()).isDir())
        return QDir::tempPath();
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).absolutePath();
}

int CVncCapture::StartCapture() {
    std::unique_lock lock(m_Lock);
    if (m_nState.load() != kStateIdle || m_bDialogOpen)
        return 0;
    // A recording that ended by itself and was never stopped is merged now;
    // the new one would otherwise forget its files.
    MergeVideoAndAudio(QString());
    if (!StartEngine())
        return 0;
    m_nState = kStateRecording;
    ++m_nThreadsRunning;
    try {
        std::thread(RecordAVIThread, this).detach();
    } catch (...) {
        --m_nThreadsRunning;
        m_nState = kStateIdle;
        return 0;
    }
    return 1;
}

void CVncCapture::StopCapture(const QString& finalName) {
    std::unique_lock lock(m_Lock);
    if (m_nState.load() != kStateIdle) {
        m_nState = kStateStopRequested;
        lock.unlock();
        // No events run meanwhile: a command or a shutdown that arrives now
        // is handled after the stop, never inside it.
        while (m_nState.load() != kStateIdle)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        lock.lock();
    }
    delete m_pSoundIn;
    m_pSoundIn = nullptr;
    StopEngine();
    MergeVideoAndAudio(finalName);
}

int CVncCapture::IsCapturing() {
    std::lock_guard lock(m_Lock);
    return m_nState.load() != kStateIdle;
}

void CVncCapture::EnableAudioRecord(int on) {
    std::lock_guard lock(m_Lock);
    if (m_nState.load() != kStateIdle || m_bDialogOpen)
        return;
    m_pSettings->RecordAudio = on != 0;
}

int CVncCapture::GetMergeCount() {
    std::lock_guard lock(m_pShared->lock);
    return m_pShared->mergeCount;
}

QString CVncCapture::GetLastTempAviName() {
    std::lock_guard lock(m_Lock);
    return m_strTempAviName;
}

QString CVncCapture::GetLastWavName() {
    std::lock_guard lock(m_Lock);
    return m_strWavName;
}

QString CVncCapture::GetLastFinalName() {
    std::lock_guard lock(m_Lock);
    return m_strFinalName;
}

int CVncCapture::LoadSettings(const QString& path) {
    std::lock_guard lock(m_Lock);
    if (m_nState.load() != kStateIdle || m_bDialogOpen)
        return 0;
    return m_pSettings->Load(path);
}

int CVncCapture::SaveSettings(const QString& path) {
    std::lock_guard lock(m_Lock);
    return m_pSettings->Save(path);
}

template <typename Dialog>
void CVncCapture::OpenOptionDialog(QWidget* parent, std::function<void(bool)> done) {
    Dialog* dlg = nullptr;
    {
        std::lock_guard lock(m_Lock);
        if (m_nState.load() == kStateIdle && !m_bDialogOpen) {
            // The dialog edits a copy; OK copies it back.
            dlg = new Dialog(*m_pSettings, parent);
            m_bDialogOpen = 1;
        }
    }
    if (!dlg) {
        if (done)
            done(false);
        return;
    }
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    // The recorder may be gone when the user closes the dialog.
    std::shared_ptr<RecorderShared> shared = m_pShared;
    QObject::connect(dlg, &QDialog::finished, dlg, [shared, dlg, done](int result) {
        bool accepted = false, alive = false;
        {
            std::lock_guard ownerLock(shared->ownerLock);
            if (CVncCapture* self = shared->owner) {
                alive = true;
                std::lock_guard lock(self->m_Lock);
                if (result == QDialog::Accepted) {
                    *self->m_pSettings = dlg->Settings();
                    accepted = true;
                }
                self->m_bDialogOpen = 0;
            }
        }
        // A recorder gone meanwhile took whoever waited for the answer along.
        if (done && alive)
            done(accepted);
    });
    dlg->open();
}

void CVncCapture::OpenAudioOptions(QWidget* parent, std::function<void(bool)> done) {
    OpenOptionDialog<CDlgAudioOptions>(parent, std::move(done));
}

void CVncCapture::OpenVideoOptions(QWidget* parent, std::function<void(bool)> done) {
    OpenOptionDialog<CDlgVideoOptions>(parent, std::move(done));
}

void CVncCapture::OpenCaptureArea(QWidget* parent, std::function<void(bool)> done) {
    OpenOptionDialog<CDlgFixedRegion>(parent, std::move(done));
}
