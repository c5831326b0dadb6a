#include "devicelib/SessionNames.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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

// Why base is no place for our folder: someone else could create or
// replace names in it. Empty when only the user can. A group write counts
// only for the user's own group (a private group, as most systems give).
std::string NotOwnBase(const std::string& base) {
    struct stat st;
    if (stat(base.c_str(), &st) != 0)
        return "cannot be examined: " + std::string(std::strerror(errno));
    if (!S_ISDIR(st.st_mode))
        return "is not a folder";
    if (st.st_uid != geteuid())
        return "belongs to user " + std::to_string(st.st_uid);
    if ((st.st_mode & S_IWOTH) || ((st.st_mode & S_IWGRP) && st.st_gid != getegid()))
        return "has mode " + ModeText(st.st_mode) + ", which lets others create names in it";
    return {};
}

bool Absolute(const char* path) {
    return path && path[0] == '/';
}

// The user's home from the password database, when HOME is not set.
std::string HomeOfUser() {
    struct passwd entry;
    struct passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
        !found->pw_dir)
        return {};
    return found->pw_dir;
}

// Makes the folder 0700 unless it is there; false with the reason.
bool MakeFolder(const std::string& folder, std::string* error) {
    if (mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST)
        return true;
    SetError(error, "cannot create the folder " + folder + ": " + std::strerror(errno));
    return false;
}

// True when why is empty, else false with the reason the folder is unfit.
bool Acceptable(const std::string& folder, const std::string& why, std::string* error) {
    if (why.empty())
        return true;
    SetError(error, "the folder " + folder + " " + why);
    return false;
}

} // namespace

std::string FallbackName() {
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) != 0 || host[0] == 0)
        std::strcpy(host, "localhost");
    std::string name = std::string("pavix-runtime-") + host;
    std::replace(name.begin(), name.end(), '/', '_');
    return name;
}

std::string PrivateFolderIn(const std::string& base, std::string* error) {
    // The cache folder is made as the XDG rules say, when missing.
    const std::string folder = base + "/" + FallbackName();
    if (!MakeFolder(base, error) || !Acceptable(base, NotOwnBase(base), error) ||
        !MakeFolder(folder, error))
        return {};
    // Checked after the fact: only a folder of ours that nobody else can
    // enter is used.
    struct stat st;
    if (lstat(folder.c_str(), &st) != 0) {
        SetError(error, "cannot examine the folder " + folder + ": " + std::strerror(errno));
        return {};
    }
    return Acceptable(folder, NotPrivate(st), error) ? folder : std::string();
}

std::string ChooseSessionFolder(const char* runtimeDir, const char* cacheHome, const char* home,
                                std::string* error) {
    struct stat st;
    if (Absolute(runtimeDir) && stat(runtimeDir, &st) == 0 && NotPrivate(st).empty())
        return runtimeDir;
    // A relative XDG_CACHE_HOME is no setting at all, as the XDG rules say.
    std::string why;
    if (Absolute(cacheHome)) {
        std::string folder = PrivateFolderIn(cacheHome, &why);
        if (!folder.empty())
            return folder;
    }
    if (Absolute(home)) {
        std::string folder = PrivateFolderIn(std::string(home) + "/.cache", &why);
        if (!folder.empty())
            return folder;
    } else if (why.empty()) {
        why = "the user has no home folder";
    }
    SetError(error,
             "no private folder for this session (XDG_RUNTIME_DIR is " +
                 std::string(Absolute(runtimeDir) ? "not the user's private folder" : "not set") +
                 "): " + why);
    return {};
}

std::string SessionFolder(std::string* error) {
    const char* home = std::getenv("HOME");
    const std::string passwdHome = Absolute(home) ? std::string() : HomeOfUser();
    return ChooseSessionFolder(std::getenv("XDG_RUNTIME_DIR"), std::getenv("XDG_CACHE_HOME"),
                               Absolute(home) ? home : passwdHome.c_str(), error);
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
