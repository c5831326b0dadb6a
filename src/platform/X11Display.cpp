/*
 * Asks Qt's application object for its X11 interface, checking for null at each step.
 */
#include "platform/X11Display.h"

#include <QGuiApplication>

#include <X11/Xlib.h>

namespace pavix {

_XDisplay* QtX11Display() {
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->display() : nullptr;
}

} // namespace pavix
