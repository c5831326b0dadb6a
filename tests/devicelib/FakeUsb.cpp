/*
 * Implements the libusb-0.1 C functions in memory, so code linked against them runs without
 * hardware. Layout builds the bus and device lists that usb_get_busses hands out, and usb_open
 * wraps one of those devices in a handle whose name then appears in the log lines of later calls.
 * Results come from the atomics that a test sets beforehand. g_lock guards the log and the lists,
 * while g_readLock guards the gate that can hold a bulk read in progress.
 */
#include "FakeUsb.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <usb.h>

namespace fakeusb {

std::atomic<int> setConfigurationResult{0};
std::atomic<int> claimInterfaceResult{0};
// Returned by a bulk read whatever size the caller asked for; the caller's buffer is left
// untouched.
std::atomic<int> bulkReadResult{64};
std::atomic<int> initCount{0};

namespace {

std::mutex g_lock;
std::vector<std::string> g_calls;
// These two vectors own the nodes. The next, devices and bus pointers inside the nodes are plain
// pointers to the same objects, so both vectors have to be replaced together.
std::vector<std::unique_ptr<usb_bus>> g_buses;
std::vector<std::unique_ptr<struct usb_device>> g_devices;

// A handle only remembers its device.
struct Handle {
    struct usb_device* dev;
};

// The gate for usb_bulk_read: g_hold arms it, g_entered reports that a read has arrived, and
// g_released lets it go on.
std::mutex g_readLock;
std::condition_variable g_readCv;
bool g_hold = false;
bool g_entered = false;
bool g_released = false;

// Takes g_lock itself, so a caller must not hold it already: the mutex is not recursive.
void Log(const std::string& call) {
    std::lock_guard<std::mutex> lock(g_lock);
    g_calls.push_back(call);
}

std::string Name(struct usb_device* dev) {
    return dev->filename;
}
std::string Name(usb_dev_handle* h) {
    return Name(reinterpret_cast<Handle*>(h)->dev);
}

} // namespace

// Frees the previous nodes, so device pointers and open handles from an earlier layout dangle
// afterwards.
void Layout(const std::vector<std::vector<DeviceSpec>>& buses) {
    std::lock_guard<std::mutex> lock(g_lock);
    g_buses.clear();
    g_devices.clear();
    usb_bus* prevBus = nullptr;
    for (std::size_t b = 0; b < buses.size(); ++b) {
        auto bus = std::make_unique<usb_bus>();
        // The zeroed next pointer is what ends the list at the last node, and a bus without
        // devices keeps a null device list.
        std::memset(bus.get(), 0, sizeof(usb_bus));
        // Numbers start at 1: buses[0][1] becomes device "1.2" on bus "1".
        std::snprintf(bus->dirname, sizeof bus->dirname, "%zu", b + 1);
        struct usb_device* prevDev = nullptr;
        for (std::size_t d = 0; d < buses[b].size(); ++d) {
            auto dev = std::make_unique<struct usb_device>();
            std::memset(dev.get(), 0, sizeof(struct usb_device));
            std::snprintf(dev->filename, sizeof dev->filename, "%zu.%zu", b + 1, d + 1);
            dev->descriptor.idVendor = static_cast<u_int16_t>(buses[b][d].vendor);
            dev->descriptor.idProduct = static_cast<u_int16_t>(buses[b][d].product);
            dev->bus = bus.get();
            if (prevDev)
                prevDev->next = dev.get();
            else
                bus->devices = dev.get();
            prevDev = dev.get();
            g_devices.push_back(std::move(dev));
        }
        // Moving the owning pointer into the vector leaves the node where it is, so prevBus stays
        // valid for the next round.
        if (prevBus)
            prevBus->next = bus.get();
        prevBus = bus.get();
        g_buses.push_back(std::move(bus));
    }
}

std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> lock(g_lock);
    return g_calls;
}

void ClearCalls() {
    std::lock_guard<std::mutex> lock(g_lock);
    g_calls.clear();
}

// Rearms the gate without waking anyone: a read already waiting stays there until ReleaseRead,
// even after HoldReads(false).
void HoldReads(bool hold) {
    std::lock_guard<std::mutex> lock(g_readLock);
    g_hold = hold;
    g_entered = false;
    g_released = false;
}

// The release stays in force until the next HoldReads, so later reads pass the gate as well.
void ReleaseRead() {
    std::lock_guard<std::mutex> lock(g_readLock);
    g_released = true;
    g_readCv.notify_all();
}

// Returns false when no read reached the gate in time.
bool WaitReadEntered(int timeoutMs) {
    std::unique_lock<std::mutex> lock(g_readLock);
    return g_readCv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [] { return g_entered; });
}

} // namespace fakeusb

using namespace fakeusb;

extern "C" {

void usb_init(void) {
    ++fakeusb::initCount;
    Log("init");
}
int usb_find_busses(void) {
    Log("find_busses");
    return 0;
}
int usb_find_devices(void) {
    Log("find_devices");
    return 0;
}
struct usb_bus* usb_get_busses(void) {
    // Logged before the lock is taken, since Log locks the same mutex.
    Log("get_busses");
    std::lock_guard<std::mutex> lock(g_lock);
    return g_buses.empty() ? nullptr : g_buses.front().get();
}
char* usb_strerror(void) {
    static char text[] = "fake error";
    return text;
}
usb_dev_handle* usb_open(struct usb_device* dev) {
    Log("open " + Name(dev));
    // Callers see the handle only as an opaque pointer, so a Handle can travel under the library's
    // type; usb_close deletes it.
    return reinterpret_cast<usb_dev_handle*>(new Handle{dev});
}
int usb_close(usb_dev_handle* h) {
    // The name is read through the handle, so this has to come before the delete.
    Log("close " + Name(h));
    delete reinterpret_cast<Handle*>(h);
    return 0;
}
int usb_set_configuration(usb_dev_handle* h, int configuration) {
    Log("set_configuration " + Name(h) + " " + std::to_string(configuration));
    return setConfigurationResult;
}
int usb_claim_interface(usb_dev_handle* h, int interface) {
    Log("claim_interface " + Name(h) + " " + std::to_string(interface));
    return claimInterfaceResult;
}
int usb_release_interface(usb_dev_handle* h, int interface) {
    Log("release_interface " + Name(h) + " " + std::to_string(interface));
    return 0;
}
int usb_bulk_read(usb_dev_handle* h, int ep, char*, int, int) {
    {
        std::unique_lock<std::mutex> lock(g_readLock);
        if (g_hold) {
            g_entered = true;
            g_readCv.notify_all();
            g_readCv.wait(lock, [] { return g_released; });
        }
    }
    // Logged after the gate: a held read shows up in Calls() only once it has been released.
    // Endpoints are logged in decimal, so 0x81 reads 129.
    Log("bulk_read " + Name(h) + " " + std::to_string(ep));
    return bulkReadResult;
}
int usb_bulk_write(usb_dev_handle* h, int ep, const char*, int size, int) {
    Log("bulk_write " + Name(h) + " " + std::to_string(ep));
    // Reports the whole buffer as transferred.
    return size;
}
int usb_interrupt_read(usb_dev_handle* h, int ep, char*, int size, int) {
    Log("interrupt_read " + Name(h) + " " + std::to_string(ep));
    return size;
}
int usb_interrupt_write(usb_dev_handle* h, int ep, const char*, int size, int) {
    Log("interrupt_write " + Name(h) + " " + std::to_string(ep));
    return size;
}
int usb_reset(usb_dev_handle* h) {
    Log("reset " + Name(h));
    return 0;
}
int usb_clear_halt(usb_dev_handle* h, unsigned int ep) {
    Log("clear_halt " + Name(h) + " " + std::to_string(ep));
    return 0;
}

} // extern "C"
