#include "platform/InputCatcher.h"

#include "platform/X11Display.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QWidget>

#include <X11/Xlib.h>
#include <xcb/xcb.h>

namespace pavix {
namespace {

// The root's child that holds a window: its frame under a window manager.
Window TopOf(Display* dpy, Window w) {
    const Window root = DefaultRootWindow(dpy);
    for (int depth = 0; w && depth < 8; ++depth) {
        Window r = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(dpy, w, &r, &parent, &children, &count))
            return 0;
        if (children)
            XFree(children);
        if (parent == root)
            return w;
        w = parent;
    }
    return 0;
}

} // namespace

CInputCatcher::CInputCatcher(Handler handler) : m_handler(std::move(handler)) {
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installNativeEventFilter(this);
}

CInputCatcher::~CInputCatcher() {
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeNativeEventFilter(this);
    if (Display* dpy = QtX11Display(); dpy && m_window) {
        XDestroyWindow(dpy, m_window);
        XFlush(dpy);
    }
}

void CInputCatcher::Cover(const QRect& area, QWidget* above) {
    Display* dpy = QtX11Display();
    if (!dpy || area.isEmpty())
        return;
    if (!m_window) {
        XSetWindowAttributes attributes{};
        // Beside the window manager: it must neither frame nor move it.
        attributes.override_redirect = True;
        attributes.event_mask =
            ButtonPressMask | ButtonReleaseMask | PointerMotionMask | ButtonMotionMask;
        m_window = XCreateWindow(dpy, DefaultRootWindow(dpy), area.x(), area.y(),
                                 unsigned(area.width()), unsigned(area.height()), 0, 0, InputOnly,
                                 CopyFromParent, CWOverrideRedirect | CWEventMask, &attributes);
    }
    XMoveResizeWindow(dpy, m_window, area.x(), area.y(), unsigned(area.width()),
                      unsigned(area.height()));
    if (!m_bMapped) {
        XMapWindow(dpy, m_window);
        m_bMapped = true;
    }
    m_above = above;
    Restack();
}

void CInputCatcher::Restack() {
    Display* dpy = QtX11Display();
    if (!dpy || !m_bMapped || !m_above)
        return;
    const Window top = TopOf(dpy, static_cast<Window>(m_above->winId()));
    if (!top)
        return;
    if (top != m_frame) {
        // The frame's restacks are told to us, so that we follow it.
        m_frame = top;
        XSelectInput(dpy, top, StructureNotifyMask);
    }
    XWindowChanges changes{};
    changes.sibling = top;
    changes.stack_mode = Below;
    XConfigureWindow(dpy, m_window, CWSibling | CWStackMode, &changes);
    XFlush(dpy);
}

void CInputCatcher::Uncover() {
    Display* dpy = QtX11Display();
    if (!dpy || !m_window || !m_bMapped)
        return;
    XUnmapWindow(dpy, m_window);
    XFlush(dpy);
    m_bMapped = false;
}

bool CInputCatcher::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (!m_window || eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const int type = event->response_type & 0x7F;
    CaughtPointer caught;
    switch (type) {
    case XCB_REPARENT_NOTIFY:
    case XCB_CONFIGURE_NOTIFY:
    case XCB_MAP_NOTIFY: {
        // Framed, restacked or mapped: the catcher goes back below the window.
        // (Qt sees these too.)
        // The three events name the window at the same place.
        const xcb_window_t about =
            static_cast<const xcb_configure_notify_event_t*>(message)->window;
        if (m_bMapped && m_above &&
            (about == m_frame || about == static_cast<xcb_window_t>(m_above->winId())))
            Restack();
        return false;
    }
    case XCB_BUTTON_PRESS:
    case XCB_BUTTON_RELEASE: {
        const auto* e = static_cast<const xcb_button_press_event_t*>(message);
        if (e->event != m_window)
            return false;
        caught.rootPosition = QPoint(e->root_x, e->root_y);
        if (e->detail == 4 || e->detail == 5) {
            if (type == XCB_BUTTON_RELEASE)
                return true; // a wheel step is its press
            caught.kind = CaughtPointer::Wheel;
            caught.button = e->detail == 4 ? 1 : -1;
        } else {
            caught.kind = type == XCB_BUTTON_PRESS ? CaughtPointer::Press : CaughtPointer::Release;
            caught.button = e->detail;
        }
        break;
    }
    case XCB_MOTION_NOTIFY: {
        const auto* e = static_cast<const xcb_motion_notify_event_t*>(message);
        if (e->event != m_window)
            return false;
        caught.kind = CaughtPointer::Move;
        caught.rootPosition = QPoint(e->root_x, e->root_y);
        break;
    }
    default:
        return false;
    }
    if (m_handler)
        m_handler(caught);
    return true;
}

} // namespace pavix
