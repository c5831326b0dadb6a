#pragma once
// Which X input devices are the user's own pointing hardware. pavix moves the
// one X pointer through XTest, so the XTest devices' motion is pavix's echo,
// never the user's hand.
#include <string>
#include <string_view>
#include <vector>

namespace tablet {

enum class DeviceUse { MasterPointer, MasterKeyboard, SlavePointer, SlaveKeyboard, FloatingSlave };

struct PointerDeviceInfo {
    int id = 0;
    std::string name;
    DeviceUse use = DeviceUse::SlavePointer;
    bool enabled = true;
    int axes = 0; // valuators the device reports
};

// "Virtual core XTEST pointer", and the "<master> XTEST pointer" every
// further master device gets.
bool IsXTestDevice(std::string_view name);

// Enabled slave pointers with at least an x and a y axis, XTest excluded.
std::vector<int> PhysicalPointerIds(const std::vector<PointerDeviceInfo>& devices);

} // namespace tablet
