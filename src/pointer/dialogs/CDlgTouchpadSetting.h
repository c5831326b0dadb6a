#pragma once
// Touch pad calibration: the tablet's picture with its four corner dots;
// the user taps each dot with the pen, top-left, bottom-left, bottom-right,
// top-right. Open it with open(); it ends with accept() once the fourth tap
// is in, and Result() then holds the record.
#include "pointer/CalibrationRecords.h"
#include "pointer/dialogs/CCalibrationDialog.h"

#include <QImage>
#include <QRegion>

class QPushButton;

namespace pavix {

class CDlgTouchpadSetting : public CCalibrationDialog {
    Q_OBJECT
  public:
    static constexpr int kWidth = 698;
    static constexpr int kHeight = 452;
    static constexpr int kBlinkMs = 250;
    static constexpr int kCorner = 31;

    explicit CDlgTouchpadSetting(QWidget* parent = nullptr);

    // The record, once the dialog was accepted.
    PadCalibration Result() const { return m_result; }

    // What the window shows, picture, dots and instruction, in the
    // picture's own pixels.
    const QImage& BackBuffer() const { return m_back; }
    // How much smaller than the picture the window is drawn (1: as designed).
    qreal Scale() const { return m_scale; }

    // The window shape: the picture's rectangle without the pure red pixels
    // of its four corner squares.
    static QRegion CornerMask(const QImage& picture);
    // Where target index sits in the picture.
    static QPoint TargetPosition(int index);
    static QString Instruction(int index);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void ShowNextTarget() override;
    void TakeResult() override;

  private:
    void Redraw(bool currentOn);

    PadCalibration m_result;
    qreal m_scale = 1.0;
    QImage m_picture;
    QImage m_back;
    bool m_bBlinkOn = true;
    QPushButton* m_pCancel = nullptr;
};

} // namespace pavix
