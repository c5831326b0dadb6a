/*
 * Follows the owner of the X selection that a compositing manager holds while it runs. The
 * constructor asks XFixes for owner changes and hooks into Qt's native events; the filter picks
 * out the matching notifications and passes on whether an owner is left. Only changes are
 * reported, so the state at construction has to be found out elsewhere.
 */
#include "platform/CompositorWatch.h"

#include "platform/X11Display.h"

#include <QCoreApplication>

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <string>

namespace pavix {

CCompositorWatch::CCompositorWatch(std::function<void(bool)> changed)
    : m_changed(std::move(changed)) {
    Display* dpy = QtX11Display();
    int event = 0, error = 0;
    // Leaving here keeps m_fixesEvent at -1, which turns the filter and the destructor into
    // no-ops.
    if (!dpy || !XFixesQueryExtension(dpy, &event, &error))
        return;
    // Each X screen has its own selection; for screen 0 the name is _NET_WM_CM_S0.
    const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(dpy));
    m_selection = XInternAtom(dpy, name.c_str(), False);
    XFixesSelectSelectionInput(dpy, DefaultRootWindow(dpy), m_selection,
                               XFixesSetSelectionOwnerNotifyMask |
                                   XFixesSelectionWindowDestroyNotifyMask |
                                   XFixesSelectionClientCloseNotifyMask);
    XFlush(dpy);
    m_fixesEvent = event;
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installNativeEventFilter(this);
}

CCompositorWatch::~CCompositorWatch() {
    if (m_fixesEvent < 0)
        return;
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeNativeEventFilter(this);
    if (Display* dpy = QtX11Display()) {
        // An empty mask ends the notifications asked for in the constructor.
        XFixesSelectSelectionInput(dpy, DefaultRootWindow(dpy), m_selection, 0);
        XFlush(dpy);
    }
}

bool CCompositorWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (m_fixesEvent < 0 || eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit only marks events sent by another client, so it is masked off before comparing.
    if ((event->response_type & 0x7F) != m_fixesEvent + XFixesSelectionNotify)
        return false;
    // The selection notify event: type, subtype, sequence, window, owner,
    // selection, ... as 32-bit words after the first four bytes.
    const auto* words = reinterpret_cast<const std::uint32_t*>(event);
    // words[0] holds type, subtype and sequence and words[1] the window, so the owner is at byte 8
    // and the selection at byte 12.
    const std::uint32_t owner = words[2], selection = words[3];
    if (selection != m_selection)
        return false; // Qt's own clipboard watch, say
    if (m_changed)
        m_changed(owner != 0 && (event->pad0 == XFixesSetSelectionOwnerNotify));
    return false; // Qt follows the compositor too
}

} // namespace pavix
