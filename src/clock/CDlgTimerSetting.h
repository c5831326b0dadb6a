/*
 * Keeps the last set or accepted values as plain integers beside the two spin boxes that edit
 * them.
 */
#pragma once
// Asks for the countdown's minutes and seconds, each 0 to 59.
#include <QDialog>

class QSpinBox;

namespace pavix::clock {

class CDlgTimerSetting : public QDialog {
    Q_OBJECT
  public:
    explicit CDlgTimerSetting(QWidget* parent = nullptr);

    int Minutes() const { return m_nMinutes; }
    int Seconds() const { return m_nSeconds; }
    void SetValues(int minutes, int seconds);

    QSpinBox* MinutesEdit() const { return m_pMinutes; }
    QSpinBox* SecondsEdit() const { return m_pSeconds; }

    void accept() override;

  private:
    // These two stay above the spin boxes: members initialise in declaration order, and the boxes
    // start from these values.
    int m_nMinutes = 10;
    int m_nSeconds = 0;
    QSpinBox* m_pMinutes;
    QSpinBox* m_pSeconds;
};

} // namespace pavix::clock
