// The recorder object: states, lock, folders, start and stop, settings.
#include "medialib/velora.h"

#include "medialib/CDlgAudioOptions.h"
#include "medialib/CDlgFixedRegion.h"
#include "medialib/CDlgVideoOptions.h"
#include "medialib/CSoundIn.h"
#include "medialib/CVncDriver.h"
#include "medialib/CaptureSettings.h"
#include "medialib/FrameMemory.h"
#include "medialib/MediaLog.h"
#include "medialib/PortalMirror.h"
#include "medialib/RecorderShared.h"
#include "medialib/VeloraTexts.h"
#include "platform/MessageBox.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

namespace {

// Registered message numbers live in 0xC000..0xFFFF; every library that
// registers the same name gets the same number, with no shared registry.
unsigned RegisterMessageName(const char* name) {
    // 32-bit FNV-1a: xor in a byte, then multiply, with unsigned wraparound intended. The result
    // depends only on the bytes of the name, so changing the string, the constants or the order of
    // the two steps gives a number that other libraries no longer match.
    std::uint32_t h = 2166136261u;
    for (const char* p = name; *p; ++p)
        h = (h ^ std::uint8_t(*p)) * 16777619u;
    // The remainder is 0..0x3FFF, so the sum stays within 0xC000..0xFFFF. Two different names can
    // still land on the same number.
    return 0xC000u + (h % 0x4000u);
}

} // namespace

const unsigned CVncCapture::UM_KELO_CAPTURE_REG_MSG =
    RegisterMessageName("KELO_CAPTURE_REG_MSG_STRING");

CVncCapture::CVncCapture(IVeloraTarget* notify) : CVncCapture(notify, MakeMirrorEngine()) {}

// The shared block is held by shared_ptr because option dialogs keep a copy that may outlive the
// recorder. Its owner pointer is how they find out whether the recorder still exists.
CVncCapture::CVncCapture(IVeloraTarget* notify, std::unique_ptr<IMirrorEngine> engine)
    : m_pDriver(std::move(engine)), m_pSettings(std::make_unique<CaptureSettings>()),
      m_pShared(std::make_shared<RecorderShared>()),
      m_pThreads(std::make_unique<RecorderThreads>()) {
    m_pSettings->Reset();
    *m_pShared->notify.Lock() = notify;
    *m_pShared->owner.Lock() = this;
}

// The order matters. The recording thread runs on this object, so it ends before any member is
// released. StopCapture also calls MergeVideoAndAudio, so waiting for merges has to come after it.
// Clearing the owner makes a dialog closed later skip the settings.
CVncCapture::~CVncCapture() {
    StopCapture(); // ends and joins the recording thread
    FreeBitmapMem();
    m_Watermark.clear();
    *m_pShared->owner.Lock() = nullptr;
    WaitForMerges();
    m_pDriver.reset();
}

void CVncCapture::WaitForMerges() {
    // Merges get a bounded time: an exit must not hang on a slow or stuck
    // disk. One still running is abandoned (all it uses is its own); its
    // inputs stay in Temp.
    using Clock = std::chrono::steady_clock;
    // One deadline covers all merges together, not each one. With a limit of 5000 ms, if the first
    // merge takes 3000 ms, the second gets 2000 ms at most.
    const auto deadline = Clock::now() + std::chrono::milliseconds(m_nExitMergeWaitMs);
    // Moving the list out keeps its lock for this statement only, so nobody else is blocked on it
    // during the waits below.
    std::list<MergeThread> merges = std::move(*m_pThreads->merges.Lock());
    for (MergeThread& merge : merges) {
        // Clamped at zero because the deadline may have passed during an earlier merge. Rounding
        // up below turns a remainder of 0.4 ms into 1 ms instead of 0.
        const auto left = std::max(Clock::duration::zero(), deadline - Clock::now());
        if (merge.thread.JoinFor(std::chrono::ceil<std::chrono::milliseconds>(left)))
            continue;
        qCWarning(lcRecorder).noquote().nospace()
            << "merging into " << merge.output << ": still running after " << m_nExitMergeWaitMs
            << " ms at exit; left to itself, its inputs stay in the temporary folder";
        merge.thread.Abandon();
    }
    m_pShared->partialFiles.With([](std::set<QString>& files) {
        for (const QString& file : files)
            QFile::remove(file);
        files.clear();
    });
    *m_pShared->notify.Lock() = nullptr;
}

// Default way of telling the user: a successful save stays silent, the other kinds show a message
// box. A NotSaved notice also says where the recording was kept, if a file is named.
void IVeloraTarget::Tell(const VeloraNotice& notice) {
    QString text;
    switch (notice.kind) {
    case VeloraNotice::Kind::Saved:
        return;
    case VeloraNotice::Kind::NotSaved:
        text = notice.why;
        if (!notice.file.isEmpty())
            text += QLatin1Char(' ') +
                    QString::fromLatin1(kTextKeptIn).arg(QDir::toNativeSeparators(notice.file));
        break;
    case VeloraNotice::Kind::NoSound:
        text = notice.why + QLatin1Char(' ') + QString::fromLatin1(kTextGoesOnWithoutSound);
        break;
    }
    ShowMessageBox(text, QString::fromLatin1(kTextNote), pavix::MB_ICONEXCLAMATION, {});
}

void TellTarget(RecorderShared& shared, const VeloraNotice& notice) {
    // The lock is held through the call, so whoever clears the target waits until Tell has
    // returned. After that no notice can reach it.
    auto notify = shared.notify.Lock();
    if (*notify)
        (*notify)->Tell(notice);
}

// Without a target nothing is shown and done is dropped uncalled, so callers must not count on an
// answer.
void CVncCapture::Notify(const QString& text, unsigned style, std::function<void(int)> done) {
    auto notify = m_pShared->notify.Lock();
    if (*notify)
        (*notify)->ShowMessageBox(text, QString::fromLatin1(kTextNote), style, std::move(done));
}

void CVncCapture::PostCompletion(int wParam, int lParam) {
    auto notify = m_pShared->notify.Lock();
    if (*notify)
        (*notify)->PostMessage(UM_KELO_CAPTURE_REG_MSG, std::uintptr_t(wParam),
                               std::intptr_t(lParam));
}

namespace {

// mkpath also succeeds for a folder that already exists, so only an empty name or a refusal by the
// system gives false.
bool MakeFolder(const QString& folder) {
    if (folder.isEmpty())
        return false;
    if (QDir().mkpath(folder))
        return true;
    qCWarning(lcRecorder).noquote().nospace()
        << "making the folder " << folder << ": the system refused it";
    return false;
}

} // namespace

// Returns 1 on success. On 0 the previous folder stays in use. The folder is made before the lock
// is taken, so a slow disk does not hold up other calls.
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
    // Checked at every call, since the folder may have been removed after SetTempDir made it. The
    // fallbacks are the system's temporary folder, then the folder of the running program:
    // /opt/app/bin/prog gives /opt/app/bin.
    if (!m_strTempDir.isEmpty() && QFileInfo(m_strTempDir).isDir())
        return m_strTempDir;
    if (QFileInfo(QDir::tempPath()).isDir())
        return QDir::tempPath();
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).absolutePath();
}

int CVncCapture::StartCapture() {
    // A thread that ended by itself is joined here, after the lock is given
    // up: its last steps may still take it.
    std::unique_ptr<OwnedThread> ended;
    // Must stay declared after the old thread's pointer: locals are destroyed in reverse order, so
    // the lock is released before that thread is joined. Swapping them could deadlock.
    std::unique_lock lock(m_Lock);
    // Emptied first, so the text of an earlier refusal is not taken for the outcome of this
    // attempt.
    m_strStartRefusal.clear();
    if (m_nState.load() != kStateIdle || m_bDialogOpen) {
        m_strStartRefusal =
            QString::fromLatin1(m_bDialogOpen ? kTextDialogOpen : kTextStillStopping);
        return 0;
    }
    // A recording that ended by itself and was never stopped is merged now;
    // the new one would otherwise forget its files.
    MergeVideoAndAudio(QString());
    if (!StartEngine())
        return 0;
    // Set before the thread starts. Setting it afterwards could overwrite a state the new thread
    // had already changed, and EndRecordingThread would then wait for an Idle that never comes. A
    // failed start puts Idle back.
    m_nState = kStateRecording;
    auto thread = std::make_unique<OwnedThread>();
    if (!thread->Start([this](std::stop_token stop) { RecordAVIThread(stop); })) {
        m_nState = kStateIdle;
        return 0;
    }
    ended = std::exchange(*m_pThreads->recording.Lock(), std::move(thread));
    return 1;
}

QString CVncCapture::StartRefusal() {
    std::lock_guard lock(m_Lock);
    return m_strStartRefusal;
}

// A negative ms waits without limit. True means no recording thread is left, also when there was
// none; false means the time ran out. The caller must not hold m_Lock, because the ending thread
// may need it.
bool CVncCapture::EndRecordingThread(int ms) {
    using Clock = std::chrono::steady_clock;
    const auto deadline =
        ms < 0 ? Clock::time_point::max() : Clock::now() + std::chrono::milliseconds(ms);
    {
        std::lock_guard lock(m_Lock);
        // An idle recorder keeps its state: with no thread to set it back to Idle, the loop below
        // would never end.
        if (m_nState.load() != kStateIdle)
            m_nState = kStateStopRequested;
        if (const auto& thread = *m_pThreads->recording.Lock())
            thread->RequestStop();
    }
    // No events run meanwhile: a command or a shutdown that arrives now is
    // handled after the stop, never inside it.
    while (m_nState.load() != kStateIdle) {
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Idle only means the thread is nearly done, so it still has to be joined. Taking it out of
    // the slot first avoids holding the slot's lock during the join.
    std::unique_ptr<OwnedThread> thread = std::move(*m_pThreads->recording.Lock());
    if (!thread)
        return true;
    if (ms < 0) {
        thread->Join();
        return true;
    }
    // The join gets what the state wait left over: of 500 ms with Idle reached after 480, 20 ms
    // remain.
    const auto left = std::max(Clock::duration::zero(), deadline - Clock::now());
    if (thread->JoinFor(std::chrono::ceil<std::chrono::milliseconds>(left)))
        return true;
    // Still winding up: it stays ours, to be joined later or left at exit.
    auto slot = m_pThreads->recording.Lock();
    // The state is already Idle here, so StartCapture may have filled the slot during the wait.
    // Overwriting it would destroy the handle of the new recording's thread.
    if (!*slot) {
        *slot = std::move(thread);
    } else {
        qCWarning(lcRecorder, "bug: a recording began while an exit's stop waited; the old "
                              "thread is left to end alone");
        (void)thread.release(); // still running on this recorder: never freed
    }
    return false;
}

// The thread is ended before the lock is taken, since its last steps may want the lock. Deleting
// the sound recorder ends its writing thread, so the WAV file no longer grows when the merge
// begins. With nothing running, the call is harmless to repeat.
void CVncCapture::StopCapture(const QString& finalName) {
    EndRecordingThread(-1);
    std::lock_guard lock(m_Lock);
    delete m_pSoundIn;
    m_pSoundIn = nullptr;
    StopEngine();
    MergeVideoAndAudio(finalName);
}

// Returns 1 when stopped and 0 when the thread is still busy. After 0 the recorder must not be
// destroyed: the thread still uses it, and the destructor would wait for it without limit.
int CVncCapture::StopCaptureWithin(int ms) {
    if (!EndRecordingThread(ms)) {
        qCWarning(lcRecorder,
                  "stopping the recording at exit: the recording thread is still busy "
                  "after %d ms; left running, the recorder is kept for it",
                  ms);
        // The target goes with the program; the thread must not reach it.
        *m_pShared->notify.Lock() = nullptr;
        return 0;
    }
    // The thread is already joined, so this wait returns at once and only the cleanup and the
    // merge remain. The empty default name is passed on to the merge.
    StopCapture();
    return 1;
}

int CVncCapture::IsCapturing() {
    std::lock_guard lock(m_Lock);
    // A requested stop still counts as capturing until the state is back to Idle.
    return m_nState.load() != kStateIdle;
}

void CVncCapture::EnableAudioRecord(int on) {
    std::lock_guard lock(m_Lock);
    // Ignored without notice while a dialog is open, because its OK would overwrite the change
    // with the dialog's own copy.
    if (m_nState.load() != kStateIdle || m_bDialogOpen)
        return;
    m_pSettings->RecordAudio = on != 0;
}

int CVncCapture::GetMergeCount() {
    return m_pThreads->merges.With([](std::list<MergeThread>& merges) {
        // Finished ones are joined now; their bodies have returned.
        merges.remove_if([](MergeThread& m) {
            if (!m.thread.Finished())
                return false;
            m.thread.Join();
            return true;
        });
        return int(merges.size());
    });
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
    return m_pSettings->Load(path) ? 1 : 0;
}

int CVncCapture::SaveSettings(const QString& path) {
    std::lock_guard lock(m_Lock);
    // Unlike loading, saving is allowed during a recording or with a dialog open; edits not yet
    // confirmed there are not included.
    return m_pSettings->Save(path) ? 1 : 0;
}

// Shared by the three option dialogs. Dialog must derive from QDialog, be built from the settings
// and a parent, and return the edited copy from Settings(). A refused call answers done(false)
// before returning; otherwise the answer comes when the dialog closes.
template <typename Dialog>
void CVncCapture::OpenOptionDialog(QWidget* parent, std::function<void(bool)> done) {
    Dialog* dlg = nullptr;
    {
        // Test and flag are set under one lock, so two calls cannot both open a dialog and
        // StartCapture cannot slip in between.
        std::lock_guard lock(m_Lock);
        if (m_nState.load() == kStateIdle && !m_bDialogOpen) {
            // The dialog edits a copy; OK copies it back.
            dlg = new Dialog(*m_pSettings, parent);
            m_bDialogOpen = true;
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
    // Captures the shared block and not this, which might dangle by then. The handler is connected
    // before open(), so no result is missed.
    QObject::connect(dlg, &QDialog::finished, dlg, [shared, dlg, done](int result) {
        bool accepted = false, alive = false;
        // The owner's lock is held while self is used, so the destructor cannot get past clearing
        // the owner meanwhile. The order is owner first, then m_Lock; taking them the other way
        // round elsewhere risks a deadlock. Both are free again before done runs, so done may call
        // the recorder.
        shared->owner.With([&](CVncCapture* self) {
            if (!self)
                return;
            alive = true;
            std::lock_guard lock(self->m_Lock);
            if (result == QDialog::Accepted) {
                *self->m_pSettings = dlg->Settings();
                accepted = true;
            }
            // Cleared on Cancel too, or every later start, load and dialog would be refused.
            self->m_bDialogOpen = false;
        });
        // A recorder gone meanwhile took whoever waited for the answer along.
        if (done && alive)
            done(accepted);
    });
    // Returns at once, without a nested event loop; the result arrives through the finished
    // signal.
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
