#include "platform/SingleInstance.h"

#include "platform/RuntimePath.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pavix {
namespace {

// Opens the lock file without following links, and only when it is ours,
// even inside our private folder.
int OpenLockFile(const QString& path, QString& error) {
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) {
        error = QStringLiteral("cannot open the lock file %1: %2")
                    .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        ::close(fd);
        error = QStringLiteral("the lock file %1 is not a file of this user").arg(path);
        return -1;
    }
    return fd;
}

} // namespace

SingleInstance::SingleInstance(QString name)
    : m_name(std::move(name)), m_path(RuntimePath(m_name, &m_strError)) {}

SingleInstance::~SingleInstance() {
    Release();
}

bool SingleInstance::Acquire() {
    m_bHeldByAnother = false;
    if (m_fd >= 0)
        return true;
    if (m_path.isEmpty()) {
        // The folder may have become usable since (someone removed a plant).
        m_strError.clear();
        m_path = RuntimePath(m_name, &m_strError);
        if (m_path.isEmpty())
            return false;
    }
    m_strError.clear();
    const int fd = OpenLockFile(m_path, m_strError);
    if (fd < 0)
        return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        m_bHeldByAnother = errno == EWOULDBLOCK;
        m_strError = errno == EWOULDBLOCK
                         ? QStringLiteral("%1 is held by another process").arg(m_path)
                         : QStringLiteral("cannot lock %1: %2")
                               .arg(m_path, QString::fromLocal8Bit(std::strerror(errno)));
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
