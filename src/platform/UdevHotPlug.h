#pragma once
// libudev's monitor on subsystem "usb", read on the UI thread through a
// QSocketNotifier; "add" becomes an arrival, "remove" a removal.
#include "platform/HotPlug.h"

#include <memory>

struct udev;
struct udev_monitor;
struct udev_device;
class QSocketNotifier;

namespace pavix {

class UdevHotPlug final : public IHotPlugSource {
  public:
    UdevHotPlug();
    ~UdevHotPlug() override;
    UdevHotPlug(const UdevHotPlug&) = delete;
    UdevHotPlug& operator=(const UdevHotPlug&) = delete;

    bool Start(HotPlugHandler handler) override;
    void Stop() override;

    // The event a udev device of subsystem usb stands for.
    static HotPlugEvent Translate(const char* action, const char* product, const char* sysname);

  private:
    void OnReadable();

    udev* m_udev = nullptr;
    udev_monitor* m_monitor = nullptr;
    std::unique_ptr<QSocketNotifier> m_notifier;
    HotPlugHandler m_handler;
};

} // namespace pavix
