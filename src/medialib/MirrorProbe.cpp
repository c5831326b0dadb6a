/*
 * Answers whether the screen can be recorded: in a Wayland session by asking the portal over the
 * session bus, otherwise by opening a short-lived X connection and inspecting its default screen.
 */
#include "medialib/MirrorProbe.h"

#include "medialib/PortalScreenCast.h"

#include <QDBusConnection>

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

namespace velora {

bool RootIsMirrorable(Display* dpy) {
    if (!XShmQueryExtension(dpy))
        return false;
    const int screen = DefaultScreen(dpy);
    Visual* v = DefaultVisual(dpy, screen);
    // Depth alone would not fix the channel order; with these masks a pixel stored low byte first
    // lies in memory as blue, green, red.
    return DefaultDepth(dpy, screen) == 24 && v->red_mask == 0xFF0000 &&
           v->green_mask == 0x00FF00 && v->blue_mask == 0x0000FF;
}

namespace {

const QString kScreenCast = QStringLiteral("org.freedesktop.portal.ScreenCast");

bool XScreenCanBeMirrored() {
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy)
        return false;
    const bool ok = RootIsMirrorable(dpy);
    XCloseDisplay(dpy);
    return ok;
}

} // namespace

bool ScreenCanBeMirrored(bool waylandSession) {
    if (waylandSession)
        return PortalOffers(QDBusConnection::sessionBus(), kScreenCast);
    return XScreenCanBeMirrored();
}

void AskPortalCanRecord(QObject* context, std::function<void(bool)> answer) {
    // Every result other than Ok reaches the caller as false.
    AskPortalPresence(
        QDBusConnection::sessionBus(), kScreenCast, context,
        [answer = std::move(answer)](auto presence) { answer(presence == PortalAnswer::Ok); });
}

} // namespace velora
