/*
 * Follows USB devices being plugged and unplugged through a udev monitor and passes each event to
 * one handler. Start opens the monitor and ties its descriptor to a notifier; the event loop then
 * calls OnReadable, which drains the queue and turns each device into an event with Translate.
 * Stop undoes all of it and may be called in any state.
 */
#include "platform/UdevHotPlug.h"

#include "platform/PlatformLog.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <libudev.h>

namespace pavix {

UdevHotPlug::UdevHotPlug() = default;

UdevHotPlug::~UdevHotPlug() {
    Stop();
}

bool UdevHotPlug::Start(HotPlugHandler handler) {
    // A second Start replaces the first instead of leaking its monitor.
    Stop();
    m_udev = udev_new();
    if (!m_udev) {
        const char* why = std::strerror(errno); // before the log's first use can touch errno
        qCWarning(lcPlatform, "system: cannot reach udev: %s; USB plugging goes unnoticed", why);
        return false;
    }
    m_monitor = udev_monitor_new_from_netlink(m_udev, "udev");
    if (!m_monitor ||
        udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "usb", nullptr) < 0 ||
        udev_monitor_enable_receiving(m_monitor) < 0) {
        const char* why = std::strerror(errno);
        qCWarning(lcPlatform,
                  "system: cannot follow udev's USB events: %s; USB plugging goes unnoticed", why);
        Stop();
        return false;
    }
    // Stored only once the monitor works, so after a failed Start no handler is held.
    m_handler = std::move(handler);
    m_notifier =
        std::make_unique<QSocketNotifier>(udev_monitor_get_fd(m_monitor), QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { OnReadable(); });
    return true;
}

void UdevHotPlug::Stop() {
    // The notifier watches the monitor's descriptor, so it must go before the monitor that closes
    // it.
    m_notifier.reset();
    m_handler = nullptr;
    if (m_monitor)
        udev_monitor_unref(m_monitor);
    if (m_udev)
        udev_unref(m_udev);
    m_monitor = nullptr;
    m_udev = nullptr;
}

void UdevHotPlug::OnReadable() {
    // One readable wake-up may carry several queued events.
    while (udev_device* dev = udev_monitor_receive_device(m_monitor)) {
        // The strings belong to the device, so they are translated before it is released.
        HotPlugEvent event =
            Translate(udev_device_get_action(dev), udev_device_get_property_value(dev, "PRODUCT"),
                      udev_device_get_sysname(dev));
        udev_device_unref(dev);
        if (m_handler)
            m_handler(event);
        if (!m_monitor)
            break; // the handler stopped us
    }
}

HotPlugEvent UdevHotPlug::Translate(const char* action, const char* product, const char* sysname) {
    HotPlugEvent event;
    if (action && std::strcmp(action, "add") == 0)
        event.event = DBT_DEVICEARRIVAL;
    else if (action && std::strcmp(action, "remove") == 0)
        event.event = DBT_DEVICEREMOVECOMPLETE;
    // PRODUCT is "vendor/product/release" in hex without padding, present on
    // removal too, when the sysfs attributes are already gone.
    unsigned vendor = 0, productId = 0;
    // "1a2/3b/100" gives vendor 0x1a2 and product 0x3b; the release is not read. Without both
    // numbers the event carries no device name.
    if (event.event != DBT_DEVNODES_CHANGED && product &&
        std::sscanf(product, "%x/%x", &vendor, &productId) == 2) {
        event.deviceInterface = true;
        event.deviceName =
            DeviceInterfaceName(vendor, productId, QString::fromUtf8(sysname ? sysname : ""));
    }
    return event;
}

} // namespace pavix
