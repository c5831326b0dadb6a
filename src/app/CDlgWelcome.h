#pragma once
// The first-run guide, shown while no calibration is stored: what the tool bar
// and the board strip do, the keys, a button that opens the calibration for
// the device in use, and "Don't show again". It fits the work area (its text
// scrolls where the area is small) and floats above the overlay.
#include <QDialog>
#include <QRect>

class QCheckBox;
class QPushButton;

namespace pavix {

class CDlgWelcome : public QDialog {
    Q_OBJECT
  public:
    // touchFrame: the receiver reported a touch frame, so the button opens
    // Touch Board Calibration instead of Screen Calibration.
    CDlgWelcome(bool touchFrame, const QRect& workArea, QWidget* parent = nullptr);

    bool DontShowAgain() const;
    QCheckBox* DontShowBox() const { return m_pDontShow; }
    QPushButton* CalibrateButton() const { return m_pCalibrate; }
    QPushButton* CloseButton() const { return m_pClose; }
    // The calibration command the button asks for (ID_SCREEN_CALIBRATION or
    // ID_BOARD_CALIBRATION).
    unsigned CalibrationCommand() const { return m_nCalibration; }
    // Dialog results: closed, or closed to calibrate.
    static constexpr int kCalibrate = 2;

  private:
    QCheckBox* m_pDontShow = nullptr;
    QPushButton* m_pCalibrate = nullptr;
    QPushButton* m_pClose = nullptr;
    unsigned m_nCalibration = 0;
};

} // namespace pavix
