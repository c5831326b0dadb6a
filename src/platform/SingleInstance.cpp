#include "platform/SingleInstance.h"

#include "platform/RuntimePath.h"

#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pavix {
namespace {

// Opens the lock file without following links, and only when it is ours,
// so a file planted in a shared /tmp cannot stand in for it.
int OpenLockFile(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid()) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

SingleInstance::SingleInstance(QString name) : m_path(RuntimePath(name)) {}

SingleInstance::~SingleInstance() {
    Release();
}

bool SingleInstance::Acquire() {
    if (m_fd >= 0)
        return true;
    const int fd = OpenLockFile(m_path);
    if (fd < 0)
        return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

void SingleInstance::Release() {
    if (m_fd < 0)
        return;
    ::flock(m_fd, LOCK_UN);
    ::close(m_fd);
    m_fd = -1;
}

bool SingleInstance::IsHeldElsewhere(const QString& name) {
    SingleInstance probe(QStringLiteral("KELO-") + name);
    // A lock we cannot even open counts as held: start nothing then.
    return !probe.Acquire();
}

} // namespace pavix
