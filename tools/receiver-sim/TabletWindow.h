#pragma once
// pavix-tablet: a window that plays the pen tablet through the simulator's
// control socket. The pen follows the real mouse's own motion (XInput 2 raw
// events) while "Pen (use mouse)" is on, or a drag on the dark pad area where
// that is not available; the buttons press the tablet's hot keys, switch the
// drag flag, play a calibration, or pull and replug the receiver. The window
// never takes the keyboard focus, so the keys pavix synthesises reach the
// window the user works in.
#include "RawMouse.h"
#include "ScriptPlayer.h"
#include "StackKeeper.h"
#include "TabletModel.h"

#include <QElapsedTimer>
#include <QLocalSocket>
#include <QPointF>
#include <QTimer>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

class PadArea;

class TabletWindow final : public QWidget {
  public:
    // rawMouse may be null (no pen-as-mouse, e.g. in tests).
    explicit TabletWindow(QString socketPath, tablet::RawMouse* rawMouse = nullptr,
                          QWidget* parent = nullptr);
    ~TabletWindow() override;

    // Sends one simulator command (dropped while not connected).
    void Send(const QString& command);
    // The dark area's press, hover and lift: a place as a fraction of the
    // pad, and the pen tip. While the pen touches, the place is not followed
    // (the pointer is pavix's then); the user's own mouse moves the pen.
    void PenFromArea(double fx, double fy, bool down);
    bool PenArmed() const;
    const tablet::VirtualPen& Pen() const { return m_pen; }
    tablet::ReportKind Kind() const;
    // The pavix window the tablet keeps itself above now (0: none).
    unsigned long StaysAbove() const { return m_stack.StaysAbove(); }

  protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void Connect();
    void ChooseDeviceId(int index);
    void SetArmed(bool on);
    void OnRawButton(int button, bool pressed);
    void OnRawMove(double dx, double dy);
    void OnRawMoveTo(double fx, double fy);
    void EndAreaTouch();
    void PenMoved();
    void PenTipChanged();
    void StreamTick();
    void SendSample();
    void ToggleCalibration();
    void CalibrationEnded();
    void ShowStatus(const QString& text);
    void UpdatePenControls();

    QString m_socketPath;
    QLocalSocket m_socket;
    tablet::RawMouse* m_raw = nullptr;
    tablet::VirtualPen m_pen;
    tablet::CloseGuard m_closeGuard;
    tablet::ScriptPlayer m_player;
    tablet::StackKeeper m_stack;
    QElapsedTimer m_clock;
    QTimer m_stream;
    bool m_moved = false;
    bool m_areaTouch = false; // the pen touches through a press on the dark area
    QPointF m_areaAbsolute;   // an absolute device's last place meanwhile, as fractions
    std::uint32_t m_deviceId = 0x80000001u;
    PadArea* m_pad = nullptr;
    QComboBox* m_kind = nullptr;
    QComboBox* m_ids = nullptr;
    QPushButton* m_arm = nullptr;
    QPushButton* m_drag = nullptr;
    QPushButton* m_calibrate = nullptr;
    QCheckBox* m_onTop = nullptr;
    QLabel* m_status = nullptr;
};
