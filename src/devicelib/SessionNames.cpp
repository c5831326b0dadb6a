/*
 * Picks the per-user folder for this library's files and turns object names into file names for
 * it. SessionFolder copies the fallback base under g_baseLock and hands it to ChooseSessionFolder,
 * which takes the runtime folder if NotPrivate finds no objection and otherwise goes to
 * PrivateFolderIn. A failure comes back as an empty string, with the reason in *error when the
 * caller passed one.
 */
#include "devicelib/SessionNames.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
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

void SetError(std::string* error, const std::string& text) {
    if (error)
        *error = text;
}

std::string ModeText(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// Why st does not describe a private folder of ours; empty when it does.
std::string NotPrivate(const struct stat& st) {
    if (S_ISLNK(st.st_mode))
        return "is a symbolic link";
    if (!S_ISDIR(st.st_mode))
        return "is not a folder";
    if (st.st_uid != geteuid())
        return "belongs to user " + std::to_string(st.st_uid);
    // The first mask catches any group or other bit (0750 leaves 050), the second a missing owner
    // bit (0500 lacks write); a sticky 01700 passes both.
    if ((st.st_mode & 077) != 0 || (st.st_mode & 0700) != 0700)
        return "has mode " + ModeText(st.st_mode) + " instead of 0700";
    return {};
}

std::mutex g_baseLock;
// The reference leads to shared state, so hold g_baseLock for as long as it is used.
std::string& FallbackBase() {
    static std::string base = "/tmp";
    return base;
}

} // namespace

std::string PrivateFolderIn(const std::string& base, std::string* error) {
    const std::string folder = base + "/pavix-" + std::to_string(geteuid());
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        SetError(error, "cannot create the folder " + folder + ": " + std::strerror(errno));
        return {};
    }
    // Checked after the fact: whoever made it, only a folder of ours that
    // nobody else can enter is used.
    struct stat st;
    // lstat examines a link itself; stat would report the link's target, and NotPrivate could not
    // refuse it.
    if (lstat(folder.c_str(), &st) != 0) {
        SetError(error, "cannot examine the folder " + folder + ": " + std::strerror(errno));
        return {};
    }
    const std::string why = NotPrivate(st);
    if (!why.empty()) {
        SetError(error, "the folder " + folder + " " + why);
        return {};
    }
    return folder;
}

std::string ChooseSessionFolder(const char* runtimeDir, const std::string& fallbackBase,
                                std::string* error) {
    struct stat st;
    if (runtimeDir && runtimeDir[0] == '/' && stat(runtimeDir, &st) == 0 && NotPrivate(st).empty())
        return runtimeDir;
    return PrivateFolderIn(fallbackBase, error);
}

void SetFallbackBase(const std::string& base) {
    std::lock_guard<std::mutex> lock(g_baseLock);
    FallbackBase() = base;
}

std::string SessionFolder(std::string* error) {
    std::string base;
    {
        std::lock_guard<std::mutex> lock(g_baseLock);
        base = FallbackBase();
    }
    return ChooseSessionFolder(std::getenv("XDG_RUNTIME_DIR"), base, error);
}

std::string SessionFileName(const std::string& name) {
    std::string file = name;
    std::replace(file.begin(), file.end(), '/', '_');
    // NAME_MAX is 255 bytes.
    if (file.size() > 240) {
        char hash[24];
        std::snprintf(hash, sizeof hash, "-%016llx",
                      static_cast<unsigned long long>(Fnv1a64(name)));
        // A 300-byte name becomes 100 + 17 = 117 bytes. The hash covers the original name, so long
        // names that differ only after byte 100, or in a slash against an underscore, are still
        // told apart by it.
        file = file.substr(0, 100) + hash;
    }
    // These three cannot name a file of their own, so they become "_", "_." and "_..".
    if (file.empty() || file == "." || file == "..")
        file = "_" + file;
    return file;
}

} // namespace tessaro
