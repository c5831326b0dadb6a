#pragma once
// Touch board calibration: a see-through sheet over the work area with nine
// crosses at 10 %, 50 % and 90 % of the screen; the user taps each one, row
// by row. Open it with open(); it ends with accept() after the ninth tap,
// and Result() then holds the record.
#include "pointer/CalibrationRecords.h"
#include "pointer/dialogs/CCalibrationDialog.h"

#include <QSize>

class QPushButton;

namespace pavix {

class CDlgTouchBoardSetting : public CCalibrationDialog {
    Q_OBJECT
  public:
    static constexpr int kBlinkMs = 500;
    static constexpr double kOpacity = 200.0 / 255.0;

    explicit CDlgTouchBoardSetting(QWidget* parent = nullptr);

    // The record, once the dialog was accepted.
    BoardCalibration Result() const { return m_result; }

    QSize ScreenSize() const { return m_screen; }

    // Target index in screen pixels for a screen of the given size.
    static QPoint TargetPosition(int index, QSize screen);
    static QString Instruction(int index);
    // Whether a compositing manager runs, so a translucent window shows as one.
    static bool DesktopComposites();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void ShowNextTarget() override;
    void TakeResult() override;

  private:
    // The window's top-left in the pen screen's pixels.
    QPoint ScreenOffset() const;

    BoardCalibration m_result;
    QSize m_screen;
    QPoint m_origin;         // the pen screen's top-left in the desktop
    bool m_bBlinkOn = true;  // the phase the next tick shows
    bool m_bShownOn = false; // the phase the current target is drawn in
    QPushButton* m_pCancel = nullptr;
};

} // namespace pavix
