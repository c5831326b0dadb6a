#pragma once
// The controller's screen recorder: created at start-up with the
// controller's window, started and stopped by commands, restarted after the
// two failures the recorder reports as recoverable.
#include "recording/IRecorder.h"

#include <QString>
#include <cstddef>
#include <functional>
#include <memory>

class IVeloraTarget;

class CRecordingControl {
  public:
    using RecorderFactory = std::function<std::unique_ptr<IRecorder>(IVeloraTarget*)>;

    // The real recorder of the media library.
    CRecordingControl();
    // Tests hand in their own recorder.
    explicit CRecordingControl(RecorderFactory factory);
    ~CRecordingControl();

    // Creates the recorder with the controller's window as its notify target,
    // sets the Temp and CapMovie folders and turns sound on. FALSE when the
    // recorder cannot be created (the controller's start-up fails).
    int Create(IVeloraTarget* notify, const QString& tempFolder = QString(),
               const QString& finalFolder = QString());
    // Deletes the recorder: a running recording is stopped and merged first.
    // The stop waits at most kExitWaitMs; a recorder whose thread is still
    // busy then is left to it (kept, never freed) so that the exit goes on.
    void Destroy();
    static constexpr int kExitWaitMs = 5000;
    bool HasRecorder() const { return m_pRecorder != nullptr; }

    // Null or empty: the program's Temp / CapMovie folder (created if missing).
    void SetTempFolder(const QString& folder);
    void SetFinalFolder(const QString& folder);

    // 0 stop, 1 start, any other value toggles. 0 when a start was due and
    // the recorder refused it (the screen cannot be mirrored now), else 1.
    int SetRecording(int want);
    bool IsCapturing() const;
    // The recorder's PrepareStart, CancelPrepare and StartError (see IRecorder).
    bool PrepareStart(std::function<void(const QString& error)> ready);
    void CancelPrepare();
    QString StartError();

    // The recorder's settings section of the given INI file (see IRecorder).
    int LoadSettings(const QString& iniPath);
    int SaveSettings(const QString& iniPath);
    // Opens one option dialog without waiting; done(false) when there is no
    // recorder or the dialog cannot open now.
    void OpenOptions(IRecorder::Options which, QWidget* parent,
                     std::function<void(bool accepted)> done);
    // The video options, the capture area and the audio options in turn,
    // without waiting: each one accepted is saved to iniPath at once, and
    // Cancel in any of them ends the settings.
    void OpenSettingsInTurn(const QString& iniPath);

    // The message number the recorder posts its completions with.
    static unsigned RegisteredMessage();

  private:
    void OpenSettingsStep(const QString& iniPath, std::size_t step);

    RecorderFactory m_factory;
    std::unique_ptr<IRecorder> m_pRecorder;
};
