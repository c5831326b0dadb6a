/*
 * Opens an Xlib connection, giving null on failure, and on success makes the whole process ignore
 * X protocol errors.
 */
#include "XConnection.h"

#include <X11/Xlib.h>

namespace tablet {

namespace {
int IgnoreXError(Display*, XErrorEvent*) {
    return 0;
}
} // namespace

_XDisplay* OpenXConnection(const QString& displayName) {
    const QByteArray name = displayName.toLocal8Bit();
    Display* dpy = XOpenDisplay(name.isEmpty() ? nullptr : name.constData());
    // Xlib's default handler would end the program on such an error.
    if (dpy)
        XSetErrorHandler(IgnoreXError);
    return dpy;
}

} // namespace tablet
