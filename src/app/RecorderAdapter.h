#pragma once
// The controller's screen recorder over the recording control: created with
// the hidden window as its notify window; its completions come back to the
// window procedure as the recorder's registered message.
#include "app/ControllerLinks.h"
#include "recording/CRecorderTarget.h"
#include "recording/CRecordingControl.h"

#include <QStringList>
#include <QTimer>

namespace pavix {

class CPavixApp;
class CKLTrayMenu;

class RecorderAdapter final : public IRecorderLink {
  public:
    RecorderAdapter(CKLTrayMenu& window, CPavixApp& app);
    ~RecorderAdapter() override;

    // Also turns recordings a crash left in Temp into files in CapMovie and
    // says so once in the message window (when the overlay exists).
    int Create() override;
    // Stops and merges a running recording before the recorder goes.
    void Destroy() override;
    unsigned RegisteredMessage() override { return CRecordingControl::RegisteredMessage(); }
    bool IsRecording() override { return m_control.IsCapturing(); }
    void StartRecording() override { SetRecording(1); }
    void StopRecording() override { SetRecording(0); }
    bool CanMirrorScreen() override;

    // 0 stop, 1 start, other values toggle (the overlay's record command).
    // A start the recorder refuses is told to the user, and the overlay's
    // record button and time window are turned off again.
    void SetRecording(int want);

    // The recordings Create recovered (shown once, then cleared).
    const QStringList& PendingRecovered() const { return m_recovered; }

  private:
    void OnCompletion(std::uintptr_t wParam, std::intptr_t lParam);
    void EndOverlayRecording();
    void TellRecovered();

    CKLTrayMenu& m_window;
    CPavixApp& m_app;
    CRecorderTarget m_target;
    CRecordingControl m_control;
    QStringList m_recovered;
    QTimer m_tellLater; // waits for the overlay to exist
};

} // namespace pavix
