// The libusb-0.1 interface over the simulated receiver. Every device of the
// topology with the receiver's ids speaks through the one Receiver; others
// only enumerate and open.
#include "SimReceiver.h"
#include "SimServer.h"

#include <usb.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Created by usb_open and freed by usb_close. generation is the Receiver's value at the time of
// opening, which Alive compares later; claimed is -1 while no interface is held.
struct usb_dev_handle {
    struct usb_device* device = nullptr;
    unsigned generation = 0;
    int configuration = 0;
    int claimed = -1;
};

// usb.h declares it without C linkage; global variables are not mangled anyway.
struct usb_bus* usb_busses = nullptr;

namespace {

constexpr std::uint16_t kVendor = 0x0138, kProduct = 0x0138;

// Holds a device together with the descriptors it points to. Describe sets pointers from one
// member to another, so an object must not move afterwards; Topology keeps each behind a
// unique_ptr for that reason.
struct SimDevice {
    struct usb_device dev {};
    usb_config_descriptor config{};
    usb_interface iface{};
    usb_interface_descriptor alt{};
    usb_endpoint_descriptor endpoints[2]{};
    // What the last RelinkDevices call found. It starts false, so the first call counts each
    // device present as a change.
    bool listed = false;
    bool IsReceiver() const {
        return dev.descriptor.idVendor == kVendor && dev.descriptor.idProduct == kProduct;
    }
};

// Filled once by BuildTopology. Afterwards the vectors keep their contents, and only the list
// links and the listed flags change.
struct Topology {
    std::vector<std::unique_ptr<usb_bus>> buses;
    std::vector<std::unique_ptr<SimDevice>> devices;
    std::vector<int> deviceBus; // bus index of each device
    bool inited = false;
    bool busesFound = false;
};

// Held while the topology is built, relinked or searched by usb_open. Calls on an open handle
// search g_topo.devices without it, relying on that vector staying unchanged after usb_init.
std::mutex g_mutex;
Topology g_topo;
// One text per thread, so a failure on one thread does not replace the message another is about to
// read.
thread_local std::string g_error = "no error";

// Lets a call set the message and return its error code in one statement.
int Fail(int code, const char* what) {
    g_error = what;
    return code;
}

// Describes one configuration with one interface and two bulk endpoints. The values must match
// what the calls below accept: configuration 1, interface 0, alternate setting 0, endpoints 0x81
// and 0x02. The last two numbers but the endpoints come from the zeroed structs.
void Describe(SimDevice& d, unsigned vendor, unsigned product) {
    auto& desc = d.dev.descriptor;
    desc.bLength = USB_DT_DEVICE_SIZE;
    desc.bDescriptorType = USB_DT_DEVICE;
    desc.bcdUSB = 0x0110;
    desc.bMaxPacketSize0 = 8;
    desc.idVendor = std::uint16_t(vendor);
    desc.idProduct = std::uint16_t(product);
    desc.bcdDevice = 0x0100;
    desc.bNumConfigurations = 1;
    // Bit 0x80 marks the direction towards the host, so these are endpoint 1 IN and endpoint 2
    // OUT.
    const std::uint8_t addresses[2] = {0x81, 0x02};
    for (int i = 0; i < 2; ++i) {
        auto& ep = d.endpoints[i];
        ep.bLength = USB_DT_ENDPOINT_SIZE;
        ep.bDescriptorType = USB_DT_ENDPOINT;
        ep.bEndpointAddress = addresses[i];
        ep.bmAttributes = USB_ENDPOINT_TYPE_BULK;
        ep.wMaxPacketSize = 64;
    }
    d.alt.bLength = USB_DT_INTERFACE_SIZE;
    d.alt.bDescriptorType = USB_DT_INTERFACE;
    d.alt.bNumEndpoints = 2;
    d.alt.bInterfaceClass = USB_CLASS_VENDOR_SPEC;
    d.alt.endpoint = d.endpoints;
    d.iface.altsetting = &d.alt;
    d.iface.num_altsetting = 1;
    d.config.bLength = USB_DT_CONFIG_SIZE;
    d.config.bDescriptorType = USB_DT_CONFIG;
    d.config.bNumInterfaces = 1;
    d.config.bConfigurationValue = 1;
    d.config.interface = &d.iface;
    d.dev.config = &d.config;
}

// PAVIX_SIM_DEVICES: buses separated by ';', devices of a bus by ',', each
// device "vvvv:pppp" in hex. An empty bus is allowed. Default: one receiver.
void BuildTopology() {
    const char* env = std::getenv("PAVIX_SIM_DEVICES");
    std::string spec = env && *env ? env : "0138:0138";
    std::vector<std::string> buses;
    std::size_t start = 0;
    for (;;) {
        auto semi = spec.find(';', start);
        // For the last bus semi is npos, and the oversized length makes substr take the rest. A
        // spec ending in ';' therefore adds an empty bus.
        buses.push_back(spec.substr(start, semi - start));
        if (semi == std::string::npos)
            break;
        start = semi + 1;
    }
    for (std::size_t b = 0; b < buses.size(); ++b) {
        auto bus = std::make_unique<usb_bus>();
        std::memset(bus.get(), 0, sizeof(usb_bus));
        std::snprintf(bus->dirname, sizeof bus->dirname, "%03zu", b + 1);
        bus->location = unsigned(b + 1);
        int devnum = 0;
        std::size_t pos = 0;
        const std::string& list = buses[b];
        while (pos < list.size()) {
            auto comma = list.find(',', pos);
            std::string item = list.substr(pos, comma - pos);
            pos = comma == std::string::npos ? list.size() : comma + 1;
            unsigned vendor = 0, product = 0;
            // A malformed item is skipped before devnum goes up, so the devices that remain are
            // numbered without gaps.
            if (std::sscanf(item.c_str(), "%x:%x", &vendor, &product) != 2)
                continue;
            auto d = std::make_unique<SimDevice>();
            Describe(*d, vendor, product);
            // This pointer stays good when the unique_ptr moves into g_topo below, as the bus
            // itself does not move.
            d->dev.bus = bus.get();
            d->dev.devnum = std::uint8_t(++devnum);
            std::snprintf(d->dev.filename, sizeof d->dev.filename, "%03d", devnum);
            g_topo.devices.push_back(std::move(d));
            g_topo.deviceBus.push_back(int(b));
        }
        g_topo.buses.push_back(std::move(bus));
    }
    // Linked in a second pass, because next needs the following bus to exist already.
    for (std::size_t b = 0; b < g_topo.buses.size(); ++b) {
        g_topo.buses[b]->prev = b ? g_topo.buses[b - 1].get() : nullptr;
        g_topo.buses[b]->next = b + 1 < g_topo.buses.size() ? g_topo.buses[b + 1].get() : nullptr;
    }
}

// Relinks each bus's device list from what is plugged in now; returns the
// number of devices that came or went.
int RelinkDevices() {
    // Asked once, so that all receivers in the topology get the same answer within one pass.
    bool plugged = sim::Receiver::Instance().Plugged();
    int changes = 0;
    std::vector<struct usb_device*> last(g_topo.buses.size(), nullptr);
    for (auto& bus : g_topo.buses)
        bus->devices = nullptr;
    for (std::size_t i = 0; i < g_topo.devices.size(); ++i) {
        SimDevice& d = *g_topo.devices[i];
        bool present = plugged || !d.IsReceiver();
        // With one receiver listed and then unplugged, the next call returns 1 and the call after
        // it 0, as listed has caught up.
        if (present != d.listed)
            ++changes;
        d.listed = present;
        // Cleared for absent devices too, so an unplugged one keeps no links into the list.
        d.dev.next = d.dev.prev = nullptr;
        if (!present)
            continue;
        int b = g_topo.deviceBus[i];
        // last[b] is the tail of bus b's list so far. A null tail means this device becomes the
        // head; otherwise it is appended, which keeps the order of the topology.
        if (last[b]) {
            last[b]->next = &d.dev;
            d.dev.prev = last[b];
        } else {
            g_topo.buses[b]->devices = &d.dev;
        }
        last[b] = &d.dev;
    }
    return changes;
}

// Compares addresses without reading through dev, so a null or unknown pointer just gives nullptr.
SimDevice* Find(struct usb_device* dev) {
    for (auto& d : g_topo.devices)
        if (&d->dev == dev)
            return d.get();
    return nullptr;
}

// The handle must not be null. A receiver handle holds only as long as the Receiver's generation
// is the one seen at opening; other devices have no such test.
bool Alive(usb_dev_handle* h) {
    SimDevice* d = Find(h->device);
    if (!d)
        return false;
    if (!d->IsReceiver())
        return true;
    return h->generation == sim::Receiver::Instance().Generation();
}

} // namespace

extern "C" {

// Repeated calls do nothing. The topology is complete before the servers start and commands can
// come in.
void usb_init(void) {
    std::lock_guard lock(g_mutex);
    if (g_topo.inited)
        return;
    g_topo.inited = true;
    BuildTopology();
    sim::StartServers();
}

void usb_set_debug(int) {}

// Returns the number of new buses, so only the first call gives a count. The device lists stay
// empty until usb_find_devices links them.
int usb_find_busses(void) {
    std::lock_guard lock(g_mutex);
    if (g_topo.busesFound)
        return 0;
    g_topo.busesFound = true;
    usb_busses = g_topo.buses.empty() ? nullptr : g_topo.buses.front().get();
    return int(g_topo.buses.size());
}

int usb_find_devices(void) {
    std::lock_guard lock(g_mutex);
    return RelinkDevices();
}

struct usb_bus* usb_get_busses(void) {
    return usb_busses;
}

// Makes a handle but does not yet tell the Receiver; that waits for usb_claim_interface. The
// caller owns the handle and gives it back through usb_close.
usb_dev_handle* usb_open(struct usb_device* dev) {
    std::lock_guard lock(g_mutex);
    SimDevice* d = Find(dev);
    if (!d) {
        g_error = "no such device";
        return nullptr;
    }
    if (d->IsReceiver() && !sim::Receiver::Instance().Plugged()) {
        g_error = "device not connected";
        return nullptr;
    }
    auto* h = new usb_dev_handle;
    h->device = dev;
    h->generation = sim::Receiver::Instance().Generation();
    return h;
}

// There is no Alive test, so a handle whose device was unplugged can still be closed and freed.
int usb_close(usb_dev_handle* h) {
    if (!h)
        return Fail(-EINVAL, "null handle");
    if (Find(h->device) && Find(h->device)->IsReceiver())
        sim::Receiver::Instance().OnClosed();
    delete h;
    return 0;
}

int usb_set_configuration(usb_dev_handle* h, int configuration) {
    if (!h || !Alive(h))
        return Fail(-ENODEV, "device gone");
    if (configuration != 1)
        return Fail(-EINVAL, "no such configuration");
    h->configuration = configuration;
    return 0;
}

// Claiming is what counts as opening the receiver: it is reported to the Receiver first, and then
// the scenario clock is started.
int usb_claim_interface(usb_dev_handle* h, int interface) {
    if (!h || !Alive(h))
        return Fail(-ENODEV, "device gone");
    if (interface != 0)
        return Fail(-EINVAL, "no such interface");
    h->claimed = interface;
    SimDevice* d = Find(h->device);
    if (d && d->IsReceiver()) {
        sim::Receiver::Instance().OnOpened(std::string("bus=") + h->device->bus->dirname +
                                           " dev=" + h->device->filename);
        sim::OnReceiverOpened();
    }
    return 0;
}

// Works on a handle whose device has gone, since only the claim is checked.
int usb_release_interface(usb_dev_handle* h, int interface) {
    if (!h || h->claimed != interface)
        return Fail(-EINVAL, "interface not claimed");
    h->claimed = -1;
    return 0;
}

int usb_set_altinterface(usb_dev_handle* h, int alternate) {
    if (!h || !Alive(h))
        return Fail(-ENODEV, "device gone");
    return alternate == 0 ? 0 : Fail(-EINVAL, "no such alternate setting");
}

// Shared by the bulk and interrupt calls; a non-null in selects reading. The checks run in a fixed
// order, so a vanished device gives -ENODEV even if no interface was claimed.
static int Transfer(usb_dev_handle* h, int ep, char* in, const char* out, int size, int timeout) {
    if (!h)
        return Fail(-EINVAL, "null handle");
    SimDevice* d = Find(h->device);
    if (!d || !Alive(h))
        return Fail(-ENODEV, "device gone");
    if (h->claimed < 0)
        return Fail(-EINVAL, "interface not claimed");
    if (!d->IsReceiver())
        return Fail(-EIO, "device does not answer");
    int r;
    if (in) {
        if (ep != 0x81)
            return Fail(-EINVAL, "no such IN endpoint");
        r = sim::Receiver::Instance().Read(h->generation, in, size, timeout);
    } else {
        if (ep != 0x02)
            return Fail(-EINVAL, "no such OUT endpoint");
        // The timeout is used only for reading and is not passed on here.
        r = sim::Receiver::Instance().Write(h->generation, out, size);
    }
    // Only these two results get a message of their own; with others g_error keeps its earlier
    // text.
    if (r == -ETIMEDOUT)
        g_error = "timeout";
    else if (r == -ENODEV)
        g_error = "device gone";
    return r;
}

int usb_bulk_read(usb_dev_handle* h, int ep, char* bytes, int size, int timeout) {
    return Transfer(h, ep, bytes, nullptr, size, timeout);
}

int usb_bulk_write(usb_dev_handle* h, int ep, const char* bytes, int size, int timeout) {
    return Transfer(h, ep, nullptr, bytes, size, timeout);
}

// The receiver has no interrupt endpoints of its own; its bulk pipes answer
// interrupt transfers the same way, as a lenient device would.
int usb_interrupt_read(usb_dev_handle* h, int ep, char* bytes, int size, int timeout) {
    return Transfer(h, ep, bytes, nullptr, size, timeout);
}

int usb_interrupt_write(usb_dev_handle* h, int ep, const char* bytes, int size, int timeout) {
    return Transfer(h, ep, nullptr, bytes, size, timeout);
}

// A live handle gets -EPIPE, the code Linux uses for a stalled request.
int usb_control_msg(usb_dev_handle* h, int, int, int, int, char*, int, int) {
    if (!h || !Alive(h))
        return Fail(-ENODEV, "device gone");
    return Fail(-EPIPE, "control requests are not simulated");
}

int usb_clear_halt(usb_dev_handle* h, unsigned int ep) {
    if (!h || !Alive(h))
        return Fail(-ENODEV, "device gone");
    sim::Receiver::Instance().OnClearHalt(ep);
    return 0;
}

int usb_resetep(usb_dev_handle* h, unsigned int ep) {
    return usb_clear_halt(h, ep);
}

// Only logs. The handle keeps its claim and generation, so the caller can go on using it.
int usb_reset(usb_dev_handle* h) {
    if (!h || !Alive(h))
        return Fail(-ENODEV, "device gone");
    sim::Receiver::Instance().Log("reset");
    return 0;
}

int usb_get_string(usb_dev_handle*, int, int, char*, size_t) {
    return Fail(-EPIPE, "no strings");
}

int usb_get_string_simple(usb_dev_handle* h, int index, char* buf, size_t buflen) {
    return usb_get_string(h, index, 0, buf, buflen);
}

int usb_get_descriptor(usb_dev_handle*, unsigned char, unsigned char, void*, int) {
    return Fail(-EPIPE, "descriptors are read from usb_device");
}

int usb_get_descriptor_by_endpoint(usb_dev_handle*, int, unsigned char, unsigned char, void*, int) {
    return Fail(-EPIPE, "descriptors are read from usb_device");
}

// -ENODATA tells the caller that no kernel driver is bound to the interface, as does the detach
// call below.
int usb_get_driver_np(usb_dev_handle*, int, char*, unsigned int) {
    return Fail(-ENODATA, "no kernel driver");
}

int usb_detach_kernel_driver_np(usb_dev_handle*, int) {
    return Fail(-ENODATA, "no kernel driver");
}

// Points into the calling thread's own message. A later failure on that thread may change or move
// the text, so copy it if it has to last.
char* usb_strerror(void) {
    return g_error.data();
}

struct usb_device* usb_device(usb_dev_handle* h) {
    return h ? h->device : nullptr;
}

} // extern "C"
