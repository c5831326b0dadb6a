#include "devicelib/QueueBell.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Both sides open the FIFO for reading and writing: opening never waits for
// the other side, and a ring after the listener died finds a reader still
// (ours), so it cannot raise SIGPIPE in the writer's process.
constexpr int kOpenFlags = O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC;

std::string SystemError(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

bool IsPrivateFifo(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode) && st.st_uid == geteuid() &&
           (st.st_mode & 077) == 0;
}

} // namespace

std::string QueueBell::PathFor(const std::string& queuePath, std::uint64_t inode, Kind kind) {
    const std::size_t slash = queuePath.rfind('/');
    char name[40];
    std::snprintf(name, sizeof name, "QUEUEBELL_%016llx_%c", static_cast<unsigned long long>(inode),
                  static_cast<char>(kind));
    return queuePath.substr(0, slash == std::string::npos ? 0 : slash + 1) + name;
}

bool QueueBell::Make(const std::string& path, std::string* error) {
    Close();
    unlink(path.c_str());
    if (mkfifo(path.c_str(), 0600) != 0) {
        *error = SystemError("cannot make the queue's doorbell", path);
        return false;
    }
    m_nFd = open(path.c_str(), kOpenFlags);
    m_strMade = path;
    // Made by us just now, yet checked: the name was free for a moment. The
    // read end blocks; our own write end keeps it from seeing end of file.
    if (m_nFd < 0 || !IsPrivateFifo(m_nFd) || fchmod(m_nFd, 0600) != 0 ||
        (m_nWaitFd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC)) < 0 ||
        fcntl(m_nWaitFd, F_SETFL, 0) != 0) {
        *error = SystemError("cannot open the queue's doorbell", path);
        Close();
        unlink(path.c_str());
        return false;
    }
    return true;
}

bool QueueBell::Open(const std::string& path, std::string* error) {
    Close();
    const int fd = open(path.c_str(), kOpenFlags);
    if (fd < 0) {
        *error = SystemError("cannot open the queue's doorbell", path);
        return false;
    }
    if (!IsPrivateFifo(fd)) {
        *error = path + " is not a queue doorbell of this user";
        close(fd);
        return false;
    }
    m_nFd = fd;
    return true;
}

void QueueBell::Close() {
    if (m_nWaitFd >= 0)
        close(m_nWaitFd);
    m_nWaitFd = -1;
    if (m_nFd < 0)
        return;
    if (!m_strMade.empty()) {
        struct stat a, b;
        if (fstat(m_nFd, &a) == 0 && lstat(m_strMade.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
            a.st_ino == b.st_ino)
            unlink(m_strMade.c_str());
    }
    close(m_nFd);
    m_nFd = -1;
    m_strMade.clear();
}

void QueueBell::Ring() const {
    if (m_nFd < 0)
        return;
    const char ring = 1;
    while (write(m_nFd, &ring, 1) < 0 && errno == EINTR) {
    }
}

void QueueBell::Wait() const {
    if (m_nWaitFd < 0)
        return;
    char rings[256];
    [[maybe_unused]] ssize_t n = read(m_nWaitFd, rings, sizeof rings);
}

void QueueBell::Wait(int timeoutMs) const {
    if (m_nFd < 0)
        return;
    pollfd p{m_nFd, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0)
        return;
    char rings[256];
    while (read(m_nFd, rings, sizeof rings) == static_cast<ssize_t>(sizeof rings)) {
    }
}
