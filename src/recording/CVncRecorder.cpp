#include "recording/CVncRecorder.h"

#include "medialib/velora.h"

CVncRecorder::CVncRecorder(IVeloraTarget* notify) : m_pCapture(new CVncCapture(notify)) {}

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
void CVncRecorder::StopCapture(const QString& finalName) {
    m_pCapture->StopCapture(finalName);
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
    if (which == Options::Video)
        m_pCapture->OpenVideoOptions(parent, std::move(done));
    else
        m_pCapture->OpenAudioOptions(parent, std::move(done));
}
