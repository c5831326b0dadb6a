#include "devicelib/SessionNames.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace tessaro {
namespace {

std::uint64_t Fnv1a64(const std::string& s) {
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : s)
        h = (h ^ c) * 1099511628211ull;
    return h;
}

const char* RuntimeDir() {
    const char* dir = std::getenv("XDG_RUNTIME_DIR");
    return dir && *dir ? dir : nullptr;
}

} // namespace

std::string SessionTag() {
    std::string tag = std::to_string(geteuid());
    const char* dir = RuntimeDir();
    if (dir && std::string(dir) != "/run/user/" + tag) {
        char hash[16];
        std::snprintf(hash, sizeof hash, "-%08x", static_cast<unsigned>(Fnv1a64(dir)));
        tag += hash;
    }
    return tag;
}

std::string SessionObjectName(const std::string& name) {
    std::string full = "/tessaro-" + SessionTag() + "-" + name;
    // NAME_MAX is 255; named semaphores and the like add a few characters.
    if (full.size() > 240) {
        char hash[24];
        std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(Fnv1a64(name)));
        full = "/tessaro-" + SessionTag() + "-" + name.substr(0, 100) + "-" + hash;
    }
    return full;
}

std::string SessionLockFolder() {
    const char* dir = RuntimeDir();
    struct stat st;
    if (dir && stat(dir, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
        (st.st_mode & 077) == 0)
        return dir;
    return "/tmp";
}

} // namespace tessaro
