#pragma once
// Touch pad calibration: the tablet's picture with its four corner dots;
// the user taps each dot with the pen, top-left, bottom-left, bottom-right,
// top-right. Open it with open(); it ends with accept() once the fourth tap
// is in, and Result() then holds the record.
#include "pointer/CalibrationRecords.h"
#include "pointer/dialogs/CalibrationTaps.h"

#include <QBasicTimer>
#include <QDialog>
#include <QImage>
#include <QRegion>

#include <memory>

class QPushButton;

namespace pavix {

class CalibrationLink;

class CDlgTouchpadSetting : public QDialog {
    Q_OBJECT
  public:
    static constexpr int kWidth = 698;
    static constexpr int kHeight = 452;
    static constexpr int kBlinkMs = 250;
    static constexpr int kCorner = 31;

    explicit CDlgTouchpadSetting(QWidget* parent = nullptr);
    ~CDlgTouchpadSetting() override;

    // The record, once the dialog was accepted.
    PadCalibration Result() const { return m_result; }

    // False when no broadcaster could be reached: nothing will arrive.
    bool IsListening() const;
    const CalibrationTaps& Taps() const { return m_taps; }
    // What the window shows, picture, dots and instruction.
    const QImage& BackBuffer() const { return m_back; }

    // The window shape: the picture's rectangle without the pure red pixels
    // of its four corner squares.
    static QRegion CornerMask(const QImage& picture);
    // Where target index sits in the picture.
    static QPoint TargetPosition(int index);
    static QString Instruction(int index);

    void done(int result) override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

  private:
    void OnMessage(const void* data, std::size_t length);
    void Redraw(bool currentOn);
    void OnSecondDevice();
    void Finish();

    CalibrationTaps m_taps{CalibrationTaps::Kind::Pad};
    PadCalibration m_result;
    QImage m_picture;
    QImage m_back;
    QBasicTimer m_blink;
    bool m_bBlinkOn = true;
    bool m_bBoxOpen = false;
    bool m_bEnding = false;
    QPushButton* m_pCancel = nullptr;
    std::unique_ptr<CalibrationLink> m_pLink;
};

} // namespace pavix
