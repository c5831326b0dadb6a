#pragma once
// What kind of desktop session we run in, and what follows from it: the
// program is an X11 client everywhere, so a Wayland session means running
// under XWayland with input through uinput.
#include <QByteArray>
#include <QString>
#include <Qt>

namespace pavix {

enum class SessionKind { X11, Wayland };
enum class InjectorKind { XTest, Uinput };

// The environment variables the decision rests on.
struct SessionEnvironment {
    QByteArray sessionType;    // XDG_SESSION_TYPE
    QByteArray waylandDisplay; // WAYLAND_DISPLAY
    QByteArray display;        // DISPLAY
    QByteArray qpaPlatform;    // QT_QPA_PLATFORM
};
SessionEnvironment ReadSessionEnvironment();

SessionKind SessionKindOf(const SessionEnvironment& env);
// The session of this process.
bool IsWaylandSession();

// How the program starts in a session.
struct SessionStart {
    SessionKind kind = SessionKind::X11;
    // QT_QPA_PLATFORM must become "xcb" before the application object exists.
    bool forceXcb = false;
    // A Wayland session without an X server to run under: nothing can work.
    bool xwaylandMissing = false;
};
// xServerReachable says whether $DISPLAY answers; asked only in a Wayland
// session that names one.
SessionStart PlanSessionStart(const SessionEnvironment& env, bool (*xServerReachable)(const char*));
// Opens and closes a connection to the named X display.
bool XServerReachable(const char* display);

// Extra flags for the windows that must stay above everything else. In a
// Wayland session the compositor keeps no X11 window above native ones
// unless it bypasses the window manager (override-redirect).
Qt::WindowFlags AboveAllWindowFlags();

// "[Setting] Injector" forces "xtest" or "uinput"; anything else leaves the
// session's own: uinput under Wayland, XTest on X11.
InjectorKind ChooseInjector(SessionKind kind, const QString& setting);

} // namespace pavix
