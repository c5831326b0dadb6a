#pragma once
// The overlay's record command: its own on/off flag, the controller's
// SetRecording and the time window, toggled together.
#include <functional>

class CDlgVideoTime;

class CRecordToggle {
  public:
    // available: the recorder can capture the screen (checked once, when the
    // overlay starts); setRecording: the controller's SetRecording.
    CRecordToggle(bool available, std::function<void(int)> setRecording, CDlgVideoTime* timeWindow);

    void OnRecordCommand();
    // What the tool bar's Video button shows.
    bool IsRecording() const { return m_bRecordingAvailable && m_bRecordingOn; }
    bool IsAvailable() const { return m_bRecordingAvailable; }

  private:
    bool m_bRecordingAvailable;
    bool m_bRecordingOn = false;
    std::function<void(int)> m_setRecording;
    CDlgVideoTime* m_pTimeWindow;
};
