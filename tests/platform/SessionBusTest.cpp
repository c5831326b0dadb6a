#include "platform/SessionBus.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using pavix::SessionBusPresent;

// A bus named in the environment or the user's bus socket counts; anything
// else at that name, or no runtime folder, does not.
TEST(SessionBus, PresentOnlyWhereThereIsOne) {
    QTemporaryDir withSocket, withFile, empty;
    const QByteArray path = QFile::encodeName(withSocket.filePath(QStringLiteral("bus")));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.constData(), static_cast<size_t>(path.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    QFile file(withFile.filePath(QStringLiteral("bus")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    EXPECT_TRUE(SessionBusPresent("unix:path=/run/user/1000/bus", QString()));
    EXPECT_TRUE(SessionBusPresent("", withSocket.path()));
    EXPECT_FALSE(SessionBusPresent("", withFile.path()));
    EXPECT_FALSE(SessionBusPresent("", empty.path()));
    EXPECT_FALSE(SessionBusPresent("", QString()));
    ::close(fd);
}

// Without a bus the environment names one that refuses at once, so that
// neither Qt nor we make libdbus start one; with a bus nothing changes.
TEST(SessionBus, WithoutABusNoneIsAutolaunched) {
    const QByteArray oldAddress = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    EXPECT_FALSE(pavix::DecideSessionBus());
    EXPECT_EQ(qgetenv("DBUS_SESSION_BUS_ADDRESS"), QByteArray(pavix::kNoSessionBusAddress));

    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/somewhere/bus");
    EXPECT_TRUE(pavix::DecideSessionBus());
    EXPECT_EQ(qgetenv("DBUS_SESSION_BUS_ADDRESS"), QByteArray("unix:path=/somewhere/bus"));

    oldAddress.isNull() ? qunsetenv("DBUS_SESSION_BUS_ADDRESS")
                        : qputenv("DBUS_SESSION_BUS_ADDRESS", oldAddress);
    oldRuntime.isNull() ? qunsetenv("XDG_RUNTIME_DIR") : qputenv("XDG_RUNTIME_DIR", oldRuntime);
}

} // namespace
