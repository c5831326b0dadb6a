#pragma once
// The controller's screen recorder over the recording control: created with
// the hidden window as its notify window; its completions come back to the
// window procedure as the recorder's registered message.
#include "app/ControllerLinks.h"
#include "recording/CRecorderTarget.h"
#include "recording/CRecordingControl.h"

namespace pavix {

class CPavixApp;
class CTrayMenu;

class RecorderAdapter final : public IRecorderLink {
  public:
    RecorderAdapter(CTrayMenu& window, CPavixApp& app);
    ~RecorderAdapter() override;

    int Create() override;
    // Stops and merges a running recording before the recorder goes.
    void Destroy() override { m_control.Destroy(); }
    unsigned RegisteredMessage() override { return CRecordingControl::RegisteredMessage(); }
    bool IsRecording() override { return m_control.IsCapturing(); }
    void StartRecording() override { m_control.SetRecording(1); }
    void StopRecording() override { m_control.SetRecording(0); }
    bool CanMirrorScreen() override;
    void InstallVideoDriver() override;

    // 0 stop, 1 start, other values toggle (the overlay's record command).
    void SetRecording(int want) { m_control.SetRecording(want); }

  private:
    CPavixApp& m_app;
    CRecorderTarget m_target;
    CRecordingControl m_control;
};

} // namespace pavix
