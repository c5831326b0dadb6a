#pragma once
// Arrival and removal of USB devices, delivered on the UI thread as
// device-change events with a device-interface name carrying "vid_xxxx" and
// "pid_xxxx", the form the receiver link parses.
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace pavix {

// Device-change event codes.
constexpr unsigned DBT_DEVNODES_CHANGED = 0x0007;
constexpr unsigned DBT_DEVICEARRIVAL = 0x8000;
constexpr unsigned DBT_DEVICEREMOVECOMPLETE = 0x8004;

struct HotPlugEvent {
    unsigned event = DBT_DEVNODES_CHANGED;
    // True when the event names a device interface (deviceName is set).
    bool deviceInterface = false;
    QString deviceName;
};

using HotPlugHandler = std::function<void(const HotPlugEvent&)>;

class IHotPlugSource {
  public:
    virtual ~IHotPlugSource() = default;
    // Begins delivering events to handler on the calling (UI) thread.
    virtual bool Start(HotPlugHandler handler) = 0;
    virtual void Stop() = 0;
};

// The name a device interface of vendor:product gets, e.g.
// "\\?\USB#VID_0138&PID_0138#1-2#{A5DCBF10-6530-11D2-901F-00C04FB951ED}".
QString DeviceInterfaceName(unsigned vendor, unsigned product, const QString& instance);

// Every source this process has: the system's (libudev) and, when the loaded
// USB library offers one, that library's own event source. The receiver
// simulator is such a library: preloaded in place of libusb, it exports
// pavix_hotplug_event_fd() and pavix_hotplug_next_event(), which are looked up
// with dlsym(RTLD_DEFAULT, ...) at start; a real libusb has neither, so the
// program then follows libudev alone.
std::unique_ptr<IHotPlugSource> CreateHotPlugSource();

// Several sources as one.
class CompositeHotPlugSource final : public IHotPlugSource {
  public:
    void Add(std::unique_ptr<IHotPlugSource> source);
    bool Start(HotPlugHandler handler) override; // true when any source started
    void Stop() override;

  private:
    std::vector<std::unique_ptr<IHotPlugSource>> m_sources;
};

// Test double: events are fired by hand.
class ManualHotPlugSource final : public IHotPlugSource {
  public:
    bool Start(HotPlugHandler handler) override;
    void Stop() override;
    bool Started() const { return static_cast<bool>(m_handler); }
    // Delivers event when started; returns whether it was delivered.
    bool Fire(const HotPlugEvent& event);
    int StartCount() const { return m_starts; }

  private:
    HotPlugHandler m_handler;
    int m_starts = 0;
};

} // namespace pavix
