#include "FailingBulkRead.h"

#include <usb.h>

#include <atomic>
#include <dlfcn.h>

namespace pavix::test {
namespace {
std::atomic<int> g_error{0};
std::atomic<int> g_failed{0};
} // namespace

void FailBulkReads(int error) {
    g_error = error;
}

int FailedBulkReads() {
    return g_failed.load();
}

} // namespace pavix::test

extern "C" int usb_bulk_read(usb_dev_handle* dev, int ep, char* bytes, int size, int timeout) {
    using Read = int (*)(usb_dev_handle*, int, char*, int, int);
    static const auto next = reinterpret_cast<Read>(dlsym(RTLD_NEXT, "usb_bulk_read"));
    if (const int error = pavix::test::g_error.load()) {
        ++pavix::test::g_failed;
        return error;
    }
    return next(dev, ep, bytes, size, timeout);
}
