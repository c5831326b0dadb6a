// Every test process gets its own runtime folder before the simulator starts
// (at the first usb_init), so parallel tests never share its control socket.
#include <cstdlib>
#include <string>

namespace {
struct PrivateRuntimeDir {
    PrivateRuntimeDir() {
        std::string dir = "/tmp/pavix-receiver-test-XXXXXX";
        if (mkdtemp(dir.data()))
            setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    }
} g_runtimeDir;
} // namespace
