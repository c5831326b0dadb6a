#pragma once
// An X display number that nothing on this machine uses right now: no socket
// file, no lock file and no abstract socket of that number. Tests that start
// a server there, or need a display where none answers, take it from here
// instead of guessing one.

#include <cstdio>
#include <fstream>
#include <string>
#include <sys/stat.h>

namespace testsupport {

inline bool DisplayNumberInUse(int number) {
    struct stat st {};
    const std::string n = std::to_string(number);
    if (lstat(("/tmp/.X11-unix/X" + n).c_str(), &st) == 0 ||
        lstat(("/tmp/.X" + n + "-lock").c_str(), &st) == 0)
        return true;
    // A server in another mount namespace leaves no files here but still
    // listens on the abstract socket.
    std::ifstream unixSockets("/proc/net/unix");
    const std::string abstractName = "@/tmp/.X11-unix/X" + n;
    for (std::string line; std::getline(unixSockets, line);) {
        const auto at = line.rfind(' ');
        if (at != std::string::npos && line.compare(at + 1, std::string::npos, abstractName) == 0)
            return true;
    }
    return false;
}

// The first free number in [from, to), or -1 when all are taken.
inline int FreeDisplayNumber(int from, int to) {
    for (int number = from; number < to; ++number)
        if (!DisplayNumberInUse(number))
            return number;
    return -1;
}

} // namespace testsupport
