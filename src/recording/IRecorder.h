#pragma once
// What the recording control asks of the screen recorder; tests put a fake
// in its place.
#include <QString>

#include <functional>

class QWidget;

class IRecorder {
  public:
    virtual ~IRecorder() = default;
    virtual int SetTempDir(const QString& folder) = 0;
    virtual int SetFinalDir(const QString& folder) = 0;
    virtual void EnableAudioRecord(int on) = 0;
    virtual int StartCapture() = 0;
    // Readies the screen for StartCapture without blocking (the desktop may
    // first ask the user whether it may be shared): true when that has begun,
    // and ready then hears, on any thread, an empty text when StartCapture
    // may follow, else why not. False when nothing needs readying.
    virtual bool PrepareStart(std::function<void(const QString& error)> /*ready*/) { return false; }
    // Withdraws a PrepareStart still under way; its ready is not called.
    virtual void CancelPrepare() {}
    // Why the last start failed, in the user's words; empty when not known.
    virtual QString StartError() { return {}; }
    // Empty: a name made from the date and time.
    virtual void StopCapture(const QString& finalName) = 0;
    // Before the recorder is destroyed: stops a recording, waiting at most
    // ms for its thread; false when it still runs then, and the recorder
    // must be left alone (not destroyed: the thread still uses it).
    virtual bool WindDown(int /*ms*/) { return true; }
    virtual int IsCapturing() = 0;
    // The recorder's settings section of an INI file; FALSE when not read
    // or not written (a recording runs, a dialog is open, no such file).
    virtual int LoadSettings(const QString& /*iniPath*/) { return 0; }
    virtual int SaveSettings(const QString& /*iniPath*/) { return 0; }
    // Opens the video, capture area or audio option dialog without waiting;
    // done hears whether the user accepted new settings.
    enum class Options { Video, Area, Audio };
    virtual void OpenOptions(Options /*which*/, QWidget* /*parent*/,
                             std::function<void(bool accepted)> done) {
        if (done)
            done(false);
    }
};
