// Every test process gets its own runtime folder before the simulator starts
// (at the first usb_init), so parallel tests never share its control socket.
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {
struct PrivateRuntimeDir {
    PrivateRuntimeDir() {
        if (mkdtemp(dir.data()))
            setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    }
    // The simulator removes its socket at exit, before this runs.
    ~PrivateRuntimeDir() { rmdir(dir.c_str()); }
    std::string dir = "/tmp/pavix-receiver-test-XXXXXX";
} g_runtimeDir;
} // namespace
