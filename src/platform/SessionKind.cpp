/*
 * Decides from environment variables whether the process runs under Wayland or X11, and from that
 * how it starts, which window flags it uses and which injector it gets. PlanSessionStart judges
 * only the values and the probe it is given, while IsWaylandSession reads the real environment
 * anew at each call.
 */
#include "platform/SessionKind.h"

#include <QtGlobal>

#include <X11/Xlib.h>

namespace pavix {

SessionEnvironment ReadSessionEnvironment() {
    return {qgetenv("XDG_SESSION_TYPE"), qgetenv("WAYLAND_DISPLAY"), qgetenv("DISPLAY"),
            qgetenv("QT_QPA_PLATFORM")};
}

SessionKind SessionKindOf(const SessionEnvironment& env) {
    // Either sign is enough: a set WAYLAND_DISPLAY means Wayland even when the type says "x11".
    if (env.sessionType.trimmed().toLower() == "wayland" || !env.waylandDisplay.isEmpty())
        return SessionKind::Wayland;
    return SessionKind::X11;
}

bool IsWaylandSession() {
    return SessionKindOf(ReadSessionEnvironment()) == SessionKind::Wayland;
}

SessionStart PlanSessionStart(const SessionEnvironment& env,
                              bool (*xServerReachable)(const char*)) {
    SessionStart start;
    start.kind = SessionKindOf(env);
    if (start.kind != SessionKind::Wayland)
        return start;
    // A platform chosen on purpose for a screenless run (offscreen, minimal)
    // stays; a Wayland one or none becomes xcb.
    const QByteArray platform = env.qpaPlatform.trimmed().toLower();
    // "wayland-egl" and " XCB " both count as not headless and so lead to forceXcb, as does an
    // empty value; "offscreen" is left alone.
    const bool headless =
        !platform.isEmpty() && !platform.contains("wayland") && !platform.startsWith("xcb");
    if (headless)
        return start;
    start.forceXcb = true;
    // The order matters: the probe runs only with a display name to try, and a null probe counts
    // as no server.
    start.xwaylandMissing =
        env.display.isEmpty() || !xServerReachable || !xServerReachable(env.display.constData());
    return start;
}

bool XServerReachable(const char* display) {
    Display* connection = XOpenDisplay(display);
    if (!connection)
        return false;
    XCloseDisplay(connection);
    return true;
}

Qt::WindowFlags AboveAllWindowFlags() {
    return IsWaylandSession() ? Qt::WindowFlags(Qt::X11BypassWindowManagerHint) : Qt::WindowFlags();
}

InjectorKind ChooseInjector(SessionKind kind, const QString& setting) {
    const QString value = setting.trimmed().toLower();
    if (value == QLatin1String("xtest"))
        return InjectorKind::XTest;
    if (value == QLatin1String("uinput"))
        return InjectorKind::Uinput;
    return kind == SessionKind::Wayland ? InjectorKind::Uinput : InjectorKind::XTest;
}

} // namespace pavix
