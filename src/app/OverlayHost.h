#pragma once
// The program as the overlay sees it: Exit goes to the controller, recording
// to the recorder with its time window, Time to the clock window, HideTool
// to the application's setting, and in a Wayland session snapshots to the
// desktop's portal. One lives beside each overlay and goes after it.
#include "overlay/IOverlayHost.h"
#include "recording/MediaLibrary.h"

#include <atomic>
#include <memory>

class CDlgVideoTime;

namespace pavix {

namespace overlay {
class CDlgTeach;
}

class CKLTrayMenu;
class CPavixApp;
class RecorderAdapter;

class OverlayHost final : public overlay::IOverlayHost {
  public:
    // overlay is where a failed snapshot is told, read when it fails.
    OverlayHost(CKLTrayMenu& controller, CPavixApp& app, RecorderAdapter& recorder,
                const std::atomic<overlay::CDlgTeach*>& overlay);
    ~OverlayHost() override;

    void RunControllerCommand(int command) override;
    void StartRecording() override;
    void StopRecording() override;
    void ShowRecordingTime() override;
    void HideRecordingTime() override;
    bool VideoDriverPresent() override;
    void ToggleClock() override;
    // The overlay's own parameter dialog, its own grab of the X screen and
    // the system's save dialog serve the program: these answer "not here".
    bool OpenParameterDialog() override { return false; }
    bool HideTool() override;
    std::optional<QImage> GrabScreen(const QRect&) override { return std::nullopt; }
    bool GrabScreenLater(const QRect& area, std::function<void(const QImage&)> done) override;
    std::optional<QString> AskSavePath(const QString&) override { return std::nullopt; }

  private:
    CKLTrayMenu& m_controller;
    CPavixApp& m_app;
    RecorderAdapter& m_recorder;
    std::unique_ptr<CDlgVideoTime> m_pVideoTime;
    // Snapshots from the portal in Wayland sessions, made on the first one
    // (that loads the media library).
    bool m_bPortalSnapshots = false;
    IMediaLibrary::LaterGrab m_grabLater;
    const std::atomic<overlay::CDlgTeach*>& m_overlay;
    void TellSnapshotFailed(const QString& error);
    // What the desktop asks while a snapshot waits for the user, in the
    // message window until the snapshot has come or failed.
    void TellSnapshotAsking(const QString& note);
    void EndSnapshotAsking();
    QString m_strAskingNote;
};

} // namespace pavix
