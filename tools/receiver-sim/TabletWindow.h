#pragma once
// pavix-tablet: a window that plays the pen tablet through the simulator's
// control socket. Dragging on the pad writes with the pen, moving without a
// button hovers; the buttons press the tablet's hot keys or pull and replug
// the receiver.
#include <QLocalSocket>
#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;

class PadArea;

class TabletWindow final : public QWidget {
  public:
    explicit TabletWindow(QString socketPath, QWidget* parent = nullptr);

    // Sends one simulator command (queued while not connected: dropped).
    void Send(const QString& command);
    void SendPen(double fx, double fy, bool down);

  private:
    void Connect();
    QString DeviceId() const;

    QString m_socketPath;
    QLocalSocket m_socket;
    PadArea* m_pad = nullptr;
    QComboBox* m_kind = nullptr;
    QLineEdit* m_deviceId = nullptr;
    QLabel* m_status = nullptr;
};
