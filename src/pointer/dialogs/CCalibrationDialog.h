#pragma once
// What the two calibration dialogs share: the link to the pen, the blink
// timer, the warning for a second device, and the way a run ends. A dialog
// supplies its drawing and which record it takes from the taps.
#include "pointer/dialogs/CalibrationTaps.h"

#include <QBasicTimer>
#include <QDialog>

#include <cstddef>
#include <memory>

namespace pavix {

class CalibrationLink;

class CCalibrationDialog : public QDialog {
    Q_OBJECT
  public:
    ~CCalibrationDialog() override;

    // False when no broadcaster could be reached: nothing will arrive.
    bool IsListening() const;
    const CalibrationTaps& Taps() const { return m_taps; }

    void done(int result) override;

  protected:
    CCalibrationDialog(CalibrationTaps::Kind kind, QWidget* parent);

    // Registers with the broadcaster and, when there is one, starts blinking.
    bool StartListening(int blinkMs);
    // A tap moved the run on: show the next target, first in its lit phase.
    virtual void ShowNextTarget() = 0;
    // The run is complete: copy the record out of m_taps.
    virtual void TakeResult() = 0;

    CalibrationTaps m_taps;
    QBasicTimer m_blink;

  private:
    void OnMessage(const void* data, std::size_t length);
    void OnSecondDevice();
    void Finish();

    bool m_bBoxOpen = false;
    bool m_bEnding = false;
    std::unique_ptr<CalibrationLink> m_pLink;
};

} // namespace pavix
