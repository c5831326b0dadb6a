/*
 * Finds a folder that belongs to the user alone and builds names inside it. RuntimeFolder hands
 * the environment's folder and the shared fallback base to ChooseRuntimeFolder, which tries the
 * first and otherwise has PrivateFolderIn make one. Both candidates must pass NotPrivate, and an
 * empty result carries failure up through each caller.
 */
#include "platform/RuntimePath.h"

#include <QFile>
#include <QMutex>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace pavix {
namespace {

QMutex g_baseLock;
QString g_fallbackBase = QStringLiteral("/tmp");

void SetError(QString* error, const QString& text) {
    if (error)
        *error = text;
}

QString SystemError() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Why st does not describe a private folder of ours; empty when it does.
QString NotPrivate(const struct stat& st) {
    if (S_ISLNK(st.st_mode))
        return QStringLiteral("is a symbolic link");
    if (!S_ISDIR(st.st_mode))
        return QStringLiteral("is not a folder");
    if (st.st_uid != ::geteuid())
        return QStringLiteral("belongs to user %1").arg(st.st_uid);
    // No bits for group or others, and all three for the owner: 0750 fails the first test and 0600
    // the second.
    if ((st.st_mode & 077) != 0 || (st.st_mode & 0700) != 0700)
        return QStringLiteral("has mode %1 instead of 0700")
            .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'));
    return {};
}

} // namespace

QString PrivateFolderIn(const QString& base, QString* error) {
    const QString folder = base + QStringLiteral("/pavix-%1").arg(::geteuid());
    const QByteArray path = QFile::encodeName(folder);
    // An existing folder is no error yet, because the checks below decide whether it can be used.
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        SetError(error,
                 QStringLiteral("cannot create the folder %1: %2").arg(folder, SystemError()));
        return {};
    }
    // Checked after the fact: whoever made it, only a folder of ours that
    // nobody else can enter is used.
    struct stat st {};
    // lstat sees a link planted under this name, where stat would look through it to the target.
    if (::lstat(path.constData(), &st) != 0) {
        SetError(error,
                 QStringLiteral("cannot examine the folder %1: %2").arg(folder, SystemError()));
        return {};
    }
    const QString why = NotPrivate(st);
    if (!why.isEmpty()) {
        SetError(error, QStringLiteral("the folder %1 %2").arg(folder, why));
        return {};
    }
    return folder;
}

QString ChooseRuntimeFolder(const QString& runtimeDir, const QString& fallbackBase,
                            QString* error) {
    struct stat st {};
    // Relative and empty paths are passed over. stat follows links here, so the target is what
    // gets judged. A rejected folder sets no error, since the fallback may still succeed.
    if (runtimeDir.startsWith(QLatin1Char('/')) &&
        ::stat(QFile::encodeName(runtimeDir).constData(), &st) == 0 && NotPrivate(st).isEmpty())
        return runtimeDir;
    return PrivateFolderIn(fallbackBase, error);
}

void SetRuntimeFallbackBase(const QString& base) {
    QMutexLocker lock(&g_baseLock);
    g_fallbackBase = base;
}

QString RuntimeFolder(QString* error) {
    QString base;
    {
        // Copied under the lock, which is released before any file system work.
        QMutexLocker lock(&g_baseLock);
        base = g_fallbackBase;
    }
    return ChooseRuntimeFolder(qEnvironmentVariable("XDG_RUNTIME_DIR"), base, error);
}

QString RuntimePath(const QString& name, QString* error) {
    const QString folder = RuntimeFolder(error);
    // An empty folder is passed on as it is; joining it would give "/name" in the root.
    return folder.isEmpty() ? folder : folder + QLatin1Char('/') + name;
}

} // namespace pavix
