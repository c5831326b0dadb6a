#pragma once
// Whether the session has a D-Bus session bus, decided once at start before
// Qt connects to one (its tray icon and its accessibility bridge do, and
// the screen portals of Wayland sessions need one). Where there is none,
// libdbus would autolaunch a private bus through dbus-launch, whose daemon
// outlives the program: every start would leave one behind. We do without
// instead.
#include <QByteArray>
#include <QString>

namespace pavix {

// The address libdbus is given when the session has no bus: one that
// refuses at once, so no caller autolaunches one.
inline constexpr const char* kNoSessionBusAddress = "unix:path=/dev/null";

// A bus is there when DBUS_SESSION_BUS_ADDRESS names one, or when the user's
// bus socket sits in the runtime folder (where libdbus looks next).
bool SessionBusPresent(const QByteArray& address, const QString& runtimeDir);

// Call once in main, before the application object: without a bus, points
// libdbus at kNoSessionBusAddress, so every later user of the session bus
// (Qt's and the portals') finds none at once. Returns whether there is one.
bool DecideSessionBus();

} // namespace pavix
