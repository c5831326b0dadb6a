#include "recording/CVncRecorder.h"

#include "medialib/velora.h"
#include "platform/SessionKind.h"

CVncRecorder::CVncRecorder(IVeloraTarget* notify, CPortalMirror::TokenStore tokens) {
    if (pavix::IsWaylandSession()) {
        auto portal =
            std::make_unique<CPortalMirror>(QDBusConnection::sessionBus(), std::move(tokens));
        m_pPortal = portal.get();
        m_pCapture = std::make_unique<CVncCapture>(notify, std::move(portal));
    } else {
        m_pCapture = std::make_unique<CVncCapture>(notify);
    }
}

// Defined here because the header only declares CVncCapture, and deleting it through unique_ptr
// needs the full type.
CVncRecorder::~CVncRecorder() = default;

int CVncRecorder::SetTempDir(const QString& folder) {
    return m_pCapture->SetTempDir(folder);
}
int CVncRecorder::SetFinalDir(const QString& folder) {
    return m_pCapture->SetFinalDir(folder);
}
void CVncRecorder::EnableAudioRecord(int on) {
    m_pCapture->EnableAudioRecord(on);
}
int CVncRecorder::StartCapture() {
    return m_pCapture->StartCapture();
}
bool CVncRecorder::PrepareStart(std::function<void(const QString& error)> ready) {
    return m_pPortal && m_pPortal->AttachAsync(std::move(ready));
}
void CVncRecorder::CancelPrepare() {
    if (m_pPortal)
        m_pPortal->CancelAttach();
}
QString CVncRecorder::StartError() {
    const QString refusal = m_pCapture->StartRefusal();
    if (!refusal.isEmpty() || !m_pPortal)
        return refusal;
    return m_pPortal->LastError();
}
void CVncRecorder::StopCapture(const QString& finalName) {
    m_pCapture->StopCapture(finalName);
}
bool CVncRecorder::WindDown(int ms) {
    return m_pCapture->StopCaptureWithin(ms) != 0;
}
int CVncRecorder::IsCapturing() {
    return m_pCapture->IsCapturing();
}
int CVncRecorder::LoadSettings(const QString& iniPath) {
    return m_pCapture->LoadSettings(iniPath);
}
int CVncRecorder::SaveSettings(const QString& iniPath) {
    return m_pCapture->SaveSettings(iniPath);
}
void CVncRecorder::OpenOptions(Options which, QWidget* parent,
                               std::function<void(bool accepted)> done) {
    switch (which) {
    case Options::Video:
        m_pCapture->OpenVideoOptions(parent, std::move(done));
        return;
    case Options::Area:
        m_pCapture->OpenCaptureArea(parent, std::move(done));
        return;
    case Options::Audio:
        m_pCapture->OpenAudioOptions(parent, std::move(done));
        return;
    }
}
