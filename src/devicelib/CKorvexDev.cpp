/*
 * Keeps one libusb-0.1 device handle and guards its lifetime with a gate. Transfers enter the gate
 * shared and read the handle once inside; opening, closing and resetting enter it exclusively, so
 * a handle is not closed under a running transfer. Open drops the old handle, then searches,
 * configures and claims, and publishes the new handle last. The bus scan that this search depends
 * on runs once per process, from the first constructor.
 */
#include "devicelib/CKorvexDev.h"

#include "devicelib/TessaroLog.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <usb.h>

std::atomic<int> CKorvexDev::m_bUsbSubSystemInitialized{0};

namespace {

std::mutex g_initLock;

// Leaves the gate in the destructor, so the early return on a closed device releases it too.
class SharedTransfer {
  public:
    explicit SharedTransfer(TransferGate& gate) : m_gate(gate) { m_gate.EnterShared(); }
    ~SharedTransfer() { m_gate.LeaveShared(); }

  private:
    TransferGate& m_gate;
};

class ExclusiveUse {
  public:
    explicit ExclusiveUse(TransferGate& gate) : m_gate(gate) { m_gate.EnterExclusive(); }
    ~ExclusiveUse() { m_gate.LeaveExclusive(); }

  private:
    TransferGate& m_gate;
};

} // namespace

CKorvexDev::CKorvexDev() {
    InitUsbSubSystem();
}

CKorvexDev::CKorvexDev(unsigned vendor, unsigned product, int configuration, int interface)
    : m_nVendor(vendor), m_nProduct(product), m_nConfiguration(configuration),
      m_nInterface(interface) {
    InitUsbSubSystem();
}

CKorvexDev::~CKorvexDev() {
    Close();
}

void CKorvexDev::InitUsbSubSystem() {
    // A second constructor waits here until the first has finished scanning, so it cannot go on
    // with a half-built bus list.
    std::lock_guard<std::mutex> lock(g_initLock);
    if (m_bUsbSubSystemInitialized)
        return;
    usb_init();
    usb_find_busses();
    usb_find_devices();
    m_bUsbSubSystemInitialized = 1;
}

void CKorvexDev::RefreshUsbDevLst() {
    usb_find_devices();
}

int CKorvexDev::Open(unsigned vendor, unsigned product, int configuration, int interface) {
    ExclusiveUse use(m_gate);
    // Must come before the fields change: CloseLocked releases m_nInterface, which still has to be
    // the number claimed on the old handle.
    CloseLocked();
    // A single zero id still counts as new: Open(0, 5) stores vendor 0 and product 5 and searches
    // for exactly that pair.
    if (vendor != 0 || product != 0) {
        m_nVendor = vendor;
        m_nProduct = product;
        m_nConfiguration = configuration;
        m_nInterface = interface;
    }
    return OpenInternal();
}

int CKorvexDev::Close() {
    ExclusiveUse use(m_gate);
    CloseLocked();
    return 1;
}

void CKorvexDev::CloseLocked() {
    // Swapping in null first makes a repeated close do nothing.
    usb_dev_handle* dev = m_hDev.exchange(nullptr);
    if (!dev)
        return;
    usb_release_interface(dev, m_nInterface);
    usb_close(dev);
}

// Runs inside the exclusive section of Open.
int CKorvexDev::OpenInternal() {
    if (m_hDev)
        return 0;
    usb_find_devices();
    usb_dev_handle* dev = nullptr;
    struct usb_device* found = nullptr;
    // The first match wins, even among identical devices. found is set even when usb_open fails,
    // which separates "not there" from "cannot open" below.
    for (usb_bus* bus = usb_get_busses(); bus && !found; bus = bus->next) {
        for (struct usb_device* d = bus->devices; d; d = d->next) {
            if (d->descriptor.idVendor == m_nVendor && d->descriptor.idProduct == m_nProduct) {
                found = d;
                dev = usb_open(d);
                break;
            }
        }
    }
    if (!found) {
        tessaro::LogDebug("no USB device %04x:%04x", m_nVendor, m_nProduct);
        return 0;
    }
    char ids[32];
    // The masks hold each id to four digits, so the longest text is 20 characters plus the
    // terminator.
    std::snprintf(ids, sizeof ids, "USB device %04x:%04x", m_nVendor & 0xFFFF, m_nProduct & 0xFFFF);
    const std::string where = std::string(ids) + " (" + (found->bus ? found->bus->dirname : "?") +
                              "/" + found->filename + ")";
    const char* which = where.c_str();
    if (!dev) {
        tessaro::LogWarning("system: cannot open %s: %s", which, usb_strerror());
        return 0;
    }
    // Refused or busy: no access to the device node, or another driver or
    // program holds the interface.
    if (int rc = usb_set_configuration(dev, m_nConfiguration); rc < 0) {
        // libusb returns a negated errno here, so -16 on Linux reads as "Device or resource busy".
        tessaro::LogWarning("system: cannot select configuration %d of %s: %s", m_nConfiguration,
                            which, std::strerror(-rc));
        // The handle is not in m_hDev yet, so CloseLocked would never free it.
        usb_close(dev);
        return 0;
    }
    if (int rc = usb_claim_interface(dev, m_nInterface); rc < 0) {
        tessaro::LogWarning("system: cannot claim interface %d of %s: %s", m_nInterface, which,
                            std::strerror(-rc));
        usb_close(dev);
        return 0;
    }
    // Stored only after the claim succeeded, since CloseLocked releases the interface of whatever
    // handle it finds.
    m_hDev = dev;
    return 1;
}

int CKorvexDev::BulkRead(int endpoint, void* buffer, int size, int timeout) {
    SharedTransfer transfer(m_gate);
    usb_dev_handle* dev = m_hDev;
    if (!dev)
        return -1;
    return usb_bulk_read(dev, endpoint, static_cast<char*>(buffer), size, timeout);
}

int CKorvexDev::BulkWrite(int endpoint, const void* buffer, int size, int timeout) {
    SharedTransfer transfer(m_gate);
    usb_dev_handle* dev = m_hDev;
    if (!dev)
        return -1;
    return usb_bulk_write(dev, endpoint, static_cast<const char*>(buffer), size, timeout);
}

int CKorvexDev::InterruptRead(int endpoint, void* buffer, int size, int timeout) {
    SharedTransfer transfer(m_gate);
    usb_dev_handle* dev = m_hDev;
    if (!dev)
        return -1;
    return usb_interrupt_read(dev, endpoint, static_cast<char*>(buffer), size, timeout);
}

int CKorvexDev::InterruptWrite(int endpoint, const void* buffer, int size, int timeout) {
    SharedTransfer transfer(m_gate);
    usb_dev_handle* dev = m_hDev;
    if (!dev)
        return -1;
    return usb_interrupt_write(dev, endpoint, static_cast<const char*>(buffer), size, timeout);
}

// Does not enter the gate, so the answer may be outdated once the caller acts on it.
int CKorvexDev::IsOpened() const {
    return m_hDev != nullptr ? 1 : 0;
}

// Compares the stored ids, which remain after Close or a failed Open; a match does not mean the
// device is open.
int CKorvexDev::IsMe(unsigned vendor, unsigned product) const {
    return vendor == m_nVendor && product == m_nProduct ? 1 : 0;
}

void CKorvexDev::Reset() {
    ExclusiveUse use(m_gate);
    usb_dev_handle* dev = m_hDev;
    if (!dev)
        return;
    usb_reset(dev);
    // Close would enter the gate a second time from inside the exclusive section.
    CloseLocked();
}

void CKorvexDev::ResetEndPoint(int endpoint) {
    SharedTransfer transfer(m_gate);
    usb_dev_handle* dev = m_hDev;
    if (dev)
        usb_clear_halt(dev, static_cast<unsigned>(endpoint));
}
