#pragma once
// The controller's screen recorder over the recording control: created with
// the hidden window as its notify window; its completions come back to the
// window procedure as the recorder's registered message.
#include "app/ControllerLinks.h"
#include "recording/CRecorderTarget.h"
#include "recording/CRecordingControl.h"
#include "recording/RecordingNote.h"

#include <QElapsedTimer>
#include <QTimer>

#include <deque>
#include <functional>

namespace pavix {

class CPavixApp;
class CKLTrayMenu;

class RecorderAdapter final : public IRecorderLink {
  public:
    RecorderAdapter(CKLTrayMenu& window, CPavixApp& app);
    ~RecorderAdapter() override;

    // Readies the recorder, which is made (and the media library loaded)
    // when a recording or the settings first need it; leftovers of a crash
    // in Temp are recovered then, or soon after the start when there are any.
    // What becomes of each recording (saved where, not saved and why, no
    // sound) is said in the message window.
    int Create() override;
    // Stops and merges a running recording before the recorder goes.
    void Destroy() override;
    unsigned RegisteredMessage() override { return CRecordingControl::RegisteredMessage(); }
    // Makes the recorder now, unless it is there: turns recordings a crash
    // left in Temp into files in CapMovie first and says so once in the
    // message window (when the overlay exists). False when the media
    // library cannot be loaded; LoadError() says why.
    bool EnsureRecorder();
    const QString& LoadError() const { return m_loadError; }
    bool IsRecording() override { return m_control.IsCapturing(); }
    void StartRecording() override { SetRecording(1); }
    void StopRecording() override { SetRecording(0); }
    // Whether the screen can be recorded. A Wayland session asks the portal
    // once, without waiting (the bus may first have to start it): false
    // until the answer comes, which the hook below then hears.
    bool CanMirrorScreen() override;
    void SetMirrorAnswerHook(std::function<void()> hook) { m_mirrorAnswerHook = std::move(hook); }

    // 0 stop, 1 start, other values toggle (the overlay's record command).
    // A start the recorder refuses is told to the user (with the reason the
    // recorder gives), and the overlay's record button and time window are
    // turned off again. Where the screen must first be readied (the desktop
    // asks the user whether it may be shared) the start follows once it is,
    // without blocking meanwhile; a stop or toggle then withdraws it.
    void SetRecording(int want);
    // Whether a start waits for the screen to be readied.
    bool Preparing() const { return m_bPreparing; }

    // Opens the recorder's video options, then the capture area, then the
    // audio options, without waiting; each one the user accepts is saved to
    // config.ini at once and used by the next recording, and Cancel in any
    // of them ends the settings. Nothing opens while a recording runs.
    void OpenRecordingSettings();
    void OpenSettings() override { OpenRecordingSettings(); }

    // Hears when a recording starts or ends, however it was started (tool
    // bar letter A, command 11, ID_START_RECORDING) or ended (a stop, a
    // failure), and once a second while it runs; elapsedSeconds counts from
    // the start. The tray sets its icon and tooltip from it.
    using RecordingHook = std::function<void(bool recording, int elapsedSeconds)>;
    void SetRecordingChangedHook(RecordingHook hook) { m_recordingHook = std::move(hook); }
    bool Recording() const { return m_bRecording; }
    int ElapsedSeconds() const;
    // "Recording 0:01:05", for the tray tooltip.
    static QString ElapsedText(int seconds);

  private:
    void OnCompletion(std::uintptr_t wParam, std::intptr_t lParam);
    void OnPrepared(const QString& error);
    void TellStartFailed(const QString& reason);
    void TellNoMediaLibrary();
    void EndOverlayRecording();
    // Into the overlay's message window, one after another, once it exists.
    void Say(const RecordingNote& note);
    void SayPending();
    // Compares the recorder's state with what was last told and tells a change.
    void CheckRecordingState();

    CKLTrayMenu& m_window;
    CPavixApp& m_app;
    CRecorderTarget m_target;
    CRecordingControl m_control;
    bool m_bCreated = false;
    QString m_loadError;
    QTimer m_recoverSoon; // leftovers seen at start, recovered once the start is done
    std::deque<RecordingNote> m_notes;
    QTimer m_tellLater; // waits for the overlay, or for the last note to be read
    RecordingHook m_recordingHook;
    bool m_bRecording = false;
    bool m_bPreparing = false;
    QElapsedTimer m_recordingClock;
    QTimer m_recordingTick; // runs only while a recording does
    enum class PortalAnswer { NotAsked, Asking, Yes, No };
    PortalAnswer m_portalAnswer = PortalAnswer::NotAsked;
    std::function<void()> m_mirrorAnswerHook;
};

} // namespace pavix
