#include "pointer/dialogs/CCalibrationDialog.h"

#include "platform/MessageBox.h"
#include "platform/StringTable.h"
#include "pointer/dialogs/CalibrationLink.h"

#include <QPointer>

namespace pavix {

CCalibrationDialog::CCalibrationDialog(CalibrationTaps::Kind kind, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      m_taps(kind) {
    setWindowTitle(LoadString(IDS_CALIBRATION_TITLE));
}

CCalibrationDialog::~CCalibrationDialog() {
    m_blink.stop();
    m_pLink.reset();
}

bool CCalibrationDialog::StartListening(int blinkMs) {
    m_pLink = std::make_unique<CalibrationLink>(
        [this](const void* data, std::size_t length) { OnMessage(data, length); });
    if (!m_pLink->Create())
        return false;
    m_blink.start(blinkMs, this);
    return true;
}

bool CCalibrationDialog::IsListening() const {
    return m_pLink && m_pLink->IsCreated();
}

void CCalibrationDialog::OnMessage(const void* data, std::size_t length) {
    // While the warning is up the taps wait, as they would behind a modal box.
    if (m_bEnding || m_bBoxOpen)
        return;
    switch (m_taps.OnMessage(data, length)) {
    case CalibrationTaps::Outcome::Advanced:
        ShowNextTarget();
        break;
    case CalibrationTaps::Outcome::SecondDevice:
        ShowNextTarget();
        OnSecondDevice();
        break;
    case CalibrationTaps::Outcome::Finished:
        Finish();
        break;
    default:
        break;
    }
}

void CCalibrationDialog::OnSecondDevice() {
    m_bBoxOpen = true;
    QPointer<CCalibrationDialog> self(this);
    ShowMessageBox(this, LoadString(IDS_OTHER_BOARD_FOUND), LoadString(IDS_APP_TITLE),
                   MB_ICONEXCLAMATION, [self](int) {
                       if (self)
                           self->m_bBoxOpen = false;
                   });
}

void CCalibrationDialog::done(int result) {
    // Ended either way: the taps that still arrive are not ours to take.
    m_bEnding = true;
    m_blink.stop();
    QDialog::done(result);
}

void CCalibrationDialog::Finish() {
    TakeResult();
    m_bEnding = true;
    m_blink.stop();
    // Ended from the event loop, not from inside the queue's delivery, so the
    // owner may delete the dialog as soon as it has finished.
    QMetaObject::invokeMethod(
        this, [this] { accept(); }, Qt::QueuedConnection);
}

} // namespace pavix
