// Whether the desktop's portal serves an interface, asked without velora at
// the program's start-up too (velora_probe), so it is not in
// PortalScreenCast.cpp.
#include "medialib/PortalScreenCast.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>

namespace velora {

PortalAnswer::Status PortalPresence(const QDBusConnection& bus, const QString& interface) {
    if (!bus.isConnected())
        return PortalAnswer::NoPortal;
    const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
    QDBusMessage get = QDBusMessage::createMethodCall(
        service, QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << interface << QStringLiteral("version");
    // Does not start a portal that is not running: its absence is the answer.
    get.setAutoStartService(false);
    const QDBusMessage reply = bus.call(get, QDBus::Block, 3000);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return PortalAnswer::Ok;
    // A portal that answers without the interface has no backend for it.
    const QDBusConnectionInterface* daemon = bus.interface();
    return daemon && daemon->isServiceRegistered(service).value() ? PortalAnswer::NoBackend
                                                                  : PortalAnswer::NoPortal;
}

} // namespace velora
