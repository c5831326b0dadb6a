#include "devicelib/CKorvexDev.h"

#include <mutex>
#include <usb.h>

std::atomic<int> CKorvexDev::m_bUsbSubSystemInitialized{0};

namespace {

std::mutex g_initLock;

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
    CloseLocked();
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
    for (usb_bus* bus = usb_get_busses(); bus && !dev; bus = bus->next) {
        for (struct usb_device* d = bus->devices; d; d = d->next) {
            if (d->descriptor.idVendor == m_nVendor && d->descriptor.idProduct == m_nProduct) {
                dev = usb_open(d);
                break;
            }
        }
    }
    if (!dev)
        return 0;
    if (usb_set_configuration(dev, m_nConfiguration) < 0 ||
        usb_claim_interface(dev, m_nInterface) < 0) {
        usb_close(dev);
        return 0;
    }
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

int CKorvexDev::IsOpened() const {
    return m_hDev != nullptr ? 1 : 0;
}

int CKorvexDev::IsMe(unsigned vendor, unsigned product) const {
    return vendor == m_nVendor && product == m_nProduct ? 1 : 0;
}

void CKorvexDev::Reset() {
    ExclusiveUse use(m_gate);
    usb_dev_handle* dev = m_hDev;
    if (!dev)
        return;
    usb_reset(dev);
    CloseLocked();
}

void CKorvexDev::ResetEndPoint(int endpoint) {
    SharedTransfer transfer(m_gate);
    usb_dev_handle* dev = m_hDev;
    if (dev)
        usb_clear_halt(dev, static_cast<unsigned>(endpoint));
}
