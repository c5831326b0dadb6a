#include "devicelib/BroadcasterMark.h"

#include "devicelib/SessionNames.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Opens the mark's file, refusing a link or a file someone else owns.
int OpenMarkFile(std::string* error) {
    const std::string path = BroadcasterMark::Path(error);
    if (path.empty())
        return -1;
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (error)
            *error = "cannot open " + path + ": " + std::strerror(errno);
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
        close(fd);
        if (error)
            *error = path + " is not a file of this user";
        return -1;
    }
    return fd;
}

// A write lock on the whole file, owned by the open file description: the
// kernel drops it with the last descriptor, and a second holder in this very
// process is refused as well.
struct flock WholeFile(short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    return lock;
}

} // namespace

BroadcasterMark::~BroadcasterMark() {
    Release();
}

std::string BroadcasterMark::Path(std::string* error) {
    const std::string folder = tessaro::SessionFolder(error);
    return folder.empty() ? folder : folder + "/tessaro-broadcaster.lock";
}

int BroadcasterMark::Acquire() {
    if (m_nFd >= 0)
        return 1;
    m_strError.clear();
    int fd = OpenMarkFile(&m_strError);
    if (fd < 0)
        return 0;
    struct flock lock = WholeFile(F_WRLCK);
    if (fcntl(fd, F_OFD_SETLK, &lock) != 0) {
        m_strError = errno == EAGAIN || errno == EACCES
                         ? "another broadcaster runs in this session"
                         : std::string("cannot lock the broadcaster mark: ") + std::strerror(errno);
        close(fd);
        return 0;
    }
    m_nFd = fd;
    return 1;
}

void BroadcasterMark::Release() {
    if (m_nFd < 0)
        return;
    close(m_nFd);
    m_nFd = -1;
}

int BroadcasterMark::IsTaken() {
    int fd = OpenMarkFile(nullptr);
    if (fd < 0)
        return 0;
    // Only asks; taking a lock here could make a starting broadcaster fail.
    struct flock lock = WholeFile(F_WRLCK);
    int taken = fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK ? 1 : 0;
    close(fd);
    return taken;
}
