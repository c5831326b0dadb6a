#pragma once
// What the recording control asks of the screen recorder; tests put a fake
// in its place.
#include <QString>

class IRecorder {
  public:
    virtual ~IRecorder() = default;
    virtual int SetTempDir(const QString& folder) = 0;
    virtual int SetFinalDir(const QString& folder) = 0;
    virtual void EnableAudioRecord(int on) = 0;
    virtual int StartCapture() = 0;
    // Empty: a name made from the date and time.
    virtual void StopCapture(const QString& finalName) = 0;
    virtual int IsCapturing() = 0;
};
