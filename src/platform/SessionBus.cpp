/*
 * Looks for a session bus by its address, then by its socket, and without one rewrites the
 * process's environment for whatever reads it later.
 */
#include "platform/SessionBus.h"

#include "platform/PlatformLog.h"

#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

namespace pavix {

bool SessionBusPresent(const QByteArray& address, const QString& runtimeDir) {
    if (!address.isEmpty())
        return true;
    if (runtimeDir.isEmpty())
        return false;
    struct stat st {};
    const QByteArray socket = QFile::encodeName(runtimeDir + QStringLiteral("/bus"));
    // A stale file or another user's socket does not count, and a failed stat means no bus.
    return ::stat(socket.constData(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == ::geteuid();
}

bool DecideSessionBus() {
    const bool present = SessionBusPresent(qgetenv("DBUS_SESSION_BUS_ADDRESS"),
                                           qEnvironmentVariable("XDG_RUNTIME_DIR"));
    if (!present) {
        qCDebug(lcPlatform, "no D-Bus session bus: none is started for us");
        qputenv("DBUS_SESSION_BUS_ADDRESS", kNoSessionBusAddress);
    }
    return present;
}

} // namespace pavix
