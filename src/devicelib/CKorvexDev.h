#pragma once
// One USB device found by vendor and product id over the libusb-0.1 interface:
// open, select a configuration, claim one interface, transfer on endpoints.
#include "devicelib/TransferGate.h"

#include <atomic>

struct usb_dev_handle;

class CKorvexDev {
  public:
    CKorvexDev();
    CKorvexDev(unsigned vendor, unsigned product, int configuration = 1, int interface = 0);
    virtual ~CKorvexDev();

    // Two objects sharing one handle would both close it.
    CKorvexDev(const CKorvexDev&) = delete;
    CKorvexDev& operator=(const CKorvexDev&) = delete;

    // Closes first. Vendor and product both 0 keep the four stored values.
    int Open(unsigned vendor, unsigned product, int configuration = 1, int interface = 0);
    // Waits for a transfer in progress; always 1.
    int Close();

    // -1 while closed, else libusb's result: bytes transferred or a negative error.
    int BulkRead(int endpoint, void* buffer, int size, int timeout);
    int BulkWrite(int endpoint, const void* buffer, int size, int timeout);
    int InterruptRead(int endpoint, void* buffer, int size, int timeout);
    int InterruptWrite(int endpoint, const void* buffer, int size, int timeout);

    int IsOpened() const;
    int IsMe(unsigned vendor, unsigned product) const;
    // Resets the device and closes (the handle is useless after a reset).
    void Reset();
    // Clears the halt condition of the endpoint.
    void ResetEndPoint(int endpoint);

    static void InitUsbSubSystem();
    static void RefreshUsbDevLst();

    static std::atomic<int> m_bUsbSubSystemInitialized;

  protected:
    int OpenInternal();

  private:
    void CloseLocked();

    unsigned m_nVendor = 0;
    unsigned m_nProduct = 0;
    int m_nConfiguration = 1;
    int m_nInterface = 0;
    std::atomic<usb_dev_handle*> m_hDev{nullptr};
    TransferGate m_gate;
};
