// pavix: the tablet's desktop companion. With --command, --overlay-letter,
// --overlay-command or --save-pages it hands one request to the running copy
// and exits.
// Only a start loads the GUI library, so those answer with Qt Core alone.
#include "app/AppLog.h"
#include "app/CommandLine.h"
#include "app/ShellEntry.h"

#include <cstdio>

#include <dlfcn.h>

int main(int argc, char** argv) {
    pavix::RouteDeviceLibraryLog();
    if (const int handled = pavix::HandleCommandLine(argc, argv); handled >= 0)
        return handled;
    // Never closed: the GUI's objects live until the process ends.
    void* shell = ::dlopen(pavix::kShellLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!shell) {
        std::fprintf(stderr, "pavix: cannot start: %s\n", ::dlerror());
        return 1;
    }
    auto* entry = reinterpret_cast<decltype(&pavix_shell_main)>(::dlsym(shell, pavix::kShellEntry));
    if (!entry) {
        std::fprintf(stderr, "pavix: cannot start: %s\n", ::dlerror());
        return 1;
    }
    return entry(argc, argv);
}
