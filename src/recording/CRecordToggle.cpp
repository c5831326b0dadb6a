#include "recording/CRecordToggle.h"

#include "recording/CDlgVideoTime.h"

CRecordToggle::CRecordToggle(bool available, std::function<void(int)> setRecording,
                             CDlgVideoTime* timeWindow)
    : m_bRecordingAvailable(available), m_setRecording(std::move(setRecording)),
      m_pTimeWindow(timeWindow) {}

void CRecordToggle::OnRecordCommand() {
    if (!m_bRecordingAvailable)
        return;
    // The flag follows the command, not the recorder: a recording that ends by
    // itself leaves it as it is until the next command.
    if (m_bRecordingOn) {
        if (m_setRecording)
            m_setRecording(0);
        m_bRecordingOn = false;
        if (m_pTimeWindow)
            m_pTimeWindow->hide();
        return;
    }
    m_bRecordingOn = true;
    if (m_setRecording)
        m_setRecording(1);
    if (m_pTimeWindow) {
        m_pTimeWindow->ResetElapsed();
        m_pTimeWindow->show();
    }
}
