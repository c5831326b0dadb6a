// Whether the desktop's portal serves an interface, asked without velora at
// the program's start-up too (velora_probe), so it is not in
// PortalScreenCast.cpp.
#include "medialib/PortalScreenCast.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace velora {

namespace {

QDBusMessage PresenceQuery(const QString& interface) {
    QDBusMessage get = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"),
        QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << interface << QStringLiteral("version");
    // Nothing may have needed the portal yet in this session: the bus starts
    // it for this question.
    get.setAutoStartService(true);
    return get;
}

PortalAnswer::Status PresenceFrom(const QDBusMessage& reply) {
    if (reply.type() == QDBusMessage::ReplyMessage)
        return PortalAnswer::Ok;
    // The bus's own errors mean no portal could be reached or started; any
    // other comes from a portal that runs without the interface.
    const QString name = reply.errorName();
    for (const char* gone :
         {"org.freedesktop.DBus.Error.ServiceUnknown", "org.freedesktop.DBus.Error.NameHasNoOwner",
          "org.freedesktop.DBus.Error.Spawn.", "org.freedesktop.DBus.Error.NoReply",
          "org.freedesktop.DBus.Error.TimedOut", "org.freedesktop.DBus.Error.Disconnected",
          "org.freedesktop.DBus.Error.NoServer"})
        if (name.startsWith(QLatin1String(gone)))
            return PortalAnswer::NoPortal;
    return PortalAnswer::NoBackend;
}

// How long a portal that D-Bus starts for the question may take to answer.
constexpr int kPresenceMs = 25000;

} // namespace

PortalAnswer::Status PortalPresence(const QDBusConnection& bus, const QString& interface) {
    if (!bus.isConnected())
        return PortalAnswer::NoPortal;
    return PresenceFrom(bus.call(PresenceQuery(interface), QDBus::Block, kPresenceMs));
}

void AskPortalPresence(const QDBusConnection& bus, const QString& interface, QObject* context,
                       std::function<void(PortalAnswer::Status)> answer) {
    if (!bus.isConnected()) {
        QMetaObject::invokeMethod(
            context, [answer = std::move(answer)] { answer(PortalAnswer::NoPortal); },
            Qt::QueuedConnection);
        return;
    }
    auto* watcher =
        new QDBusPendingCallWatcher(bus.asyncCall(PresenceQuery(interface), kPresenceMs), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [answer = std::move(answer)](QDBusPendingCallWatcher* w) {
                         w->deleteLater();
                         answer(PresenceFrom(w->reply()));
                     });
}

} // namespace velora
