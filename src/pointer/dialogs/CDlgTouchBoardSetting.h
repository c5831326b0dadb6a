#pragma once
// Touch board calibration: a see-through sheet over the work area with nine
// crosses at 10 %, 50 % and 90 % of the screen; the user taps each one, row
// by row. Open it with open(); it ends with accept() after the ninth tap,
// and Result() then holds the record.
#include "pointer/CalibrationRecords.h"
#include "pointer/dialogs/CalibrationTaps.h"

#include <QBasicTimer>
#include <QDialog>
#include <QSize>

#include <memory>

class QPushButton;

namespace pavix {

class CalibrationLink;

class CDlgTouchBoardSetting : public QDialog {
    Q_OBJECT
  public:
    static constexpr int kBlinkMs = 500;
    static constexpr double kOpacity = 200.0 / 255.0;

    explicit CDlgTouchBoardSetting(QWidget* parent = nullptr);
    ~CDlgTouchBoardSetting() override;

    // The record, once the dialog was accepted.
    BoardCalibration Result() const { return m_result; }

    bool IsListening() const;
    const CalibrationTaps& Taps() const { return m_taps; }
    QSize ScreenSize() const { return m_screen; }

    // Target index in screen pixels for a screen of the given size.
    static QPoint TargetPosition(int index, QSize screen);
    static QString Instruction(int index);
    // Whether a compositing manager runs, so a translucent window shows as one.
    static bool DesktopComposites();

    void done(int result) override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

  private:
    void OnMessage(const void* data, std::size_t length);
    void OnSecondDevice();
    void Finish();

    CalibrationTaps m_taps{CalibrationTaps::Kind::Board};
    BoardCalibration m_result;
    QSize m_screen;
    QBasicTimer m_blink;
    bool m_bBlinkOn = true;  // the phase the next tick shows
    bool m_bShownOn = false; // the phase the current target is drawn in
    bool m_bBoxOpen = false;
    bool m_bEnding = false;
    QPushButton* m_pCancel = nullptr;
    std::unique_ptr<CalibrationLink> m_pLink;
};

} // namespace pavix
