#include "recording/CRecordingControl.h"

#include "platform/PrivateProfile.h"

#include "medialib/velora.h"
#include "platform/ProgramFolders.h"
#include "recording/CVncRecorder.h"

#include <QDir>
#include <iterator>
#include <new>

namespace {

constexpr IRecorder::Options kSettingsOrder[] = {
    IRecorder::Options::Video, IRecorder::Options::Area, IRecorder::Options::Audio};

} // namespace

CRecordingControl::CRecordingControl()
    : CRecordingControl([](IVeloraTarget* notify) -> std::unique_ptr<IRecorder> {
          // The nothrow form turns a failed allocation of the recorder into a null pointer, which
          // Create reports as 0.
          return std::unique_ptr<IRecorder>(new (std::nothrow) CVncRecorder(notify));
      }) {}

CRecordingControl::CRecordingControl(RecorderFactory factory) : m_factory(std::move(factory)) {}

CRecordingControl::~CRecordingControl() {
    Destroy();
}

int CRecordingControl::Create(IVeloraTarget* notify, const QString& tempFolder,
                              const QString& finalFolder) {
    // A repeated Create winds the old recorder down first; assigning over the pointer alone would
    // destroy it without the time limit.
    Destroy();
    m_pRecorder = m_factory(notify);
    if (!m_pRecorder)
        return 0;
    SetTempFolder(tempFolder);
    SetFinalFolder(finalFolder);
    // Every recording records sound when there is an input device.
    m_pRecorder->EnableAudioRecord(1);
    return 1;
}

void CRecordingControl::Destroy() {
    // Both paths leave m_pRecorder null, so the destructor's call after an explicit Destroy does
    // nothing.
    if (m_pRecorder && !m_pRecorder->WindDown(kExitWaitMs)) {
        // The recorder has said so in the log; its memory stays for the
        // thread until the process ends.
        (void)m_pRecorder.release();
        return;
    }
    m_pRecorder.reset();
}

void CRecordingControl::SetTempFolder(const QString& folder) {
    if (!m_pRecorder)
        return;
    const QString dir = folder.isEmpty() ? pavix::TempDirectory() : folder;
    QDir().mkpath(dir);
    m_pRecorder->SetTempDir(dir);
}

void CRecordingControl::SetFinalFolder(const QString& folder) {
    if (!m_pRecorder)
        return;
    m_pRecorder->SetFinalDir(folder.isEmpty() ? pavix::CapMovieDirectory() : folder);
}

int CRecordingControl::SetRecording(int want) {
    if (!m_pRecorder)
        return 1;
    // Read once, before any stop, so that a toggle which has just stopped the recording does not
    // find the recorder idle and start it again. With want 2, a running capture stops and an idle
    // one starts; want 1 during a capture changes nothing and returns 1.
    const bool capturing = m_pRecorder->IsCapturing();
    if (capturing && want != 1)
        m_pRecorder->StopCapture(QString());
    if (!capturing && want != 0)
        return m_pRecorder->StartCapture() ? 1 : 0;
    return 1;
}

bool CRecordingControl::IsCapturing() const {
    return m_pRecorder && m_pRecorder->IsCapturing();
}

bool CRecordingControl::PrepareStart(std::function<void(const QString& error)> ready) {
    // A running capture is ruled out before the recorder is asked; ready is then dropped without
    // being called.
    return m_pRecorder && !m_pRecorder->IsCapturing() &&
           m_pRecorder->PrepareStart(std::move(ready));
}

void CRecordingControl::CancelPrepare() {
    if (m_pRecorder)
        m_pRecorder->CancelPrepare();
}

QString CRecordingControl::StartError() {
    return m_pRecorder ? m_pRecorder->StartError() : QString();
}

int CRecordingControl::LoadSettings(const QString& iniPath) {
    if (!m_pRecorder)
        return 0;
    // Loading comes first so that it cannot overwrite the sound default set below. The returned
    // value tells only how the loading went.
    const int loaded = m_pRecorder->LoadSettings(iniPath);
    // The program records sound (the start-up turns it on); only a choice
    // the user stored in the options turns it off.
    if (!pavix::ReadProfileValue(iniPath, QStringLiteral("CaptureSettings"),
                                 QStringLiteral("RecordAudio")))
        m_pRecorder->EnableAudioRecord(1);
    return loaded;
}

int CRecordingControl::SaveSettings(const QString& iniPath) {
    return m_pRecorder ? m_pRecorder->SaveSettings(iniPath) : 0;
}

void CRecordingControl::OpenOptions(IRecorder::Options which, QWidget* parent,
                                    std::function<void(bool accepted)> done) {
    if (m_pRecorder) {
        m_pRecorder->OpenOptions(which, parent, std::move(done));
        // Must not fall through: done has been moved from by now.
        return;
    }
    if (done)
        done(false);
}

void CRecordingControl::OpenSettingsInTurn(const QString& iniPath) {
    OpenSettingsStep(iniPath, 0);
}

void CRecordingControl::OpenSettingsStep(const QString& iniPath, std::size_t step) {
    if (step >= std::size(kSettingsOrder))
        return;
    OpenOptions(kSettingsOrder[step], nullptr, [this, iniPath, step](bool accepted) {
        if (!accepted)
            return;
        SaveSettings(iniPath);
        OpenSettingsStep(iniPath, step + 1);
    });
}

unsigned CRecordingControl::RegisteredMessage() {
    return CVncCapture::UM_KELO_CAPTURE_REG_MSG;
}
