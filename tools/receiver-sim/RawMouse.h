#pragma once
// The physical mouse as XInput 2 raw events, on a connection of its own. While
// grabbed, the user's mice are taken off the X pointer (the server floats a
// grabbed slave device until the grab ends, and ends it when this process
// dies), so their motion and buttons reach only the tablet and pavix alone
// moves the pointer.
#include "PointerDevices.h"

#include <QObject>
#include <QString>

#include <map>
#include <vector>

class QSocketNotifier;
struct _XDisplay;

namespace tablet {

class RawMouse final : public QObject {
    Q_OBJECT
  public:
    explicit RawMouse(QObject* parent = nullptr);
    ~RawMouse() override;

    // False without an X display or XInput 2.2; Problem() says which.
    bool Open(const QString& displayName = {});
    bool IsOpen() const { return m_display != nullptr; }
    QString Problem() const { return m_problem; }

    // The user's own pointers (XTest excluded), by name.
    QStringList DeviceNames() const;
    bool HasDevices() const { return !m_ids.empty(); }

    bool Grab();
    void Ungrab();
    bool Grabbed() const { return m_grabbed; }

    // Reports the motion of the user's own pointers without taking them
    // (no buttons): while the pen touches the dark area, the X pointer is
    // pavix's, and only this motion is the user's hand.
    void Follow(bool on);
    bool Following() const { return m_following; }

  signals:
    // Relative motion in the device's raw counts (NaN for an axis not moved).
    void Moved(double dx, double dy);
    // An absolute device's place as a fraction of its range (NaN: unchanged).
    void MovedTo(double fx, double fy);
    void ButtonChanged(int button, bool pressed);
    void DevicesChanged();

  private:
    struct Axes {
        bool absolute = false;
        double min[2] = {0, 0};
        double max[2] = {0, 0};
    };
    void Drain();
    void Refresh();
    void SelectRaw();
    void GrabDevices();
    void HandleRaw(int type, int deviceId, int sourceId, int detail, const unsigned char* mask,
                   int maskLen, const double* values);

    _XDisplay* m_display = nullptr;
    unsigned long m_root = 0;
    int m_opcode = 0;
    QSocketNotifier* m_notifier = nullptr;
    QString m_problem;
    std::vector<PointerDeviceInfo> m_devices;
    std::vector<int> m_ids;
    std::vector<int> m_grabbedIds;
    std::map<int, Axes> m_axes;
    bool m_grabbed = false;
    bool m_following = false;
    bool m_draining = false;
    bool m_refreshPending = false;
};

} // namespace tablet
