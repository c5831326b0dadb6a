/*
 * Filters a device list down to the ids of usable pointers, telling XTest devices by how their
 * names end.
 */
#include "PointerDevices.h"

namespace tablet {

bool IsXTestDevice(std::string_view name) {
    constexpr std::string_view suffix = "XTEST pointer";
    // The size test must come first: for a shorter name the subtraction would wrap and substr
    // would throw.
    return name.size() >= suffix.size() && name.substr(name.size() - suffix.size()) == suffix;
}

std::vector<int> PhysicalPointerIds(const std::vector<PointerDeviceInfo>& devices) {
    std::vector<int> ids;
    for (const auto& d : devices) {
        if (d.use == DeviceUse::SlavePointer && d.enabled && d.axes >= 2 && !IsXTestDevice(d.name))
            ids.push_back(d.id);
    }
    return ids;
}

} // namespace tablet
