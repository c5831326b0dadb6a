#pragma once
// A test-only stand-in for libusb-0.1: buses and devices laid out by the
// test, a log of every call, and scripted results.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace fakeusb {

struct DeviceSpec {
    unsigned vendor;
    unsigned product;
};

// Replaces the buses; bus b's devices are named "b.d".
void Layout(const std::vector<std::vector<DeviceSpec>>& buses);
std::vector<std::string> Calls();
void ClearCalls();

extern std::atomic<int> setConfigurationResult;
extern std::atomic<int> claimInterfaceResult;
extern std::atomic<int> bulkReadResult;
// usb_init calls over the whole process; ClearCalls leaves it alone.
extern std::atomic<int> initCount;

// While set, usb_bulk_read waits until ReleaseRead().
void HoldReads(bool hold);
void ReleaseRead();
bool WaitReadEntered(int timeoutMs);

} // namespace fakeusb
