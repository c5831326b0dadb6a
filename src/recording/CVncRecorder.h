#pragma once
// The media library's screen recorder behind the recording control; part of
// the library the program loads on first use.
#include "medialib/PortalMirror.h"
#include "recording/IRecorder.h"

#include <memory>

class CVncCapture;
class IVeloraTarget;

class CVncRecorder : public IRecorder {
  public:
    // tokens: where a Wayland session keeps the portal's restore token.
    CVncRecorder(IVeloraTarget* notify, CPortalMirror::TokenStore tokens);
    // Stops a running recording, merges it and waits for running merges.
    ~CVncRecorder() override;

    int SetTempDir(const QString& folder) override;
    int SetFinalDir(const QString& folder) override;
    void EnableAudioRecord(int on) override;
    int StartCapture() override;
    bool PrepareStart(std::function<void(const QString& error)> ready) override;
    void CancelPrepare() override;
    QString StartError() override;
    void StopCapture(const QString& finalName) override;
    bool WindDown(int ms) override;
    int IsCapturing() override;
    int LoadSettings(const QString& iniPath) override;
    int SaveSettings(const QString& iniPath) override;
    void OpenOptions(Options which, QWidget* parent,
                     std::function<void(bool accepted)> done) override;

  private:
    std::unique_ptr<CVncCapture> m_pCapture;
    // The capture's engine in a Wayland session (owned by the capture).
    CPortalMirror* m_pPortal = nullptr;
};
