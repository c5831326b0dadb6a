/*
 * Gives the primary display's size in pixels, from Qt or else the X server, and 320 by 240 when
 * neither can tell.
 */
#include "medialib/CaptureSettings.h"

#include <QGuiApplication>
#include <QScreen>
#include <X11/Xlib.h>

QSize PrimaryDisplaySize() {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            return screen->geometry().size() * screen->devicePixelRatio();
    // Without a GUI application, ask the X server directly.
    if (Display* dpy = XOpenDisplay(nullptr)) {
        const QSize size(DisplayWidth(dpy, DefaultScreen(dpy)),
                         DisplayHeight(dpy, DefaultScreen(dpy)));
        XCloseDisplay(dpy);
        return size;
    }
    return QSize(320, 240);
}
