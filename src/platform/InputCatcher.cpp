#include "platform/InputCatcher.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QWidget>

#include <X11/Xlib.h>
#include <xcb/xcb.h>

namespace pavix {
namespace {

Display* X11Display() {
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->display() : nullptr;
}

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
    if (Display* dpy = X11Display(); dpy && m_window) {
        XDestroyWindow(dpy, m_window);
        XFlush(dpy);
    }
}

void CInputCatcher::Cover(const QRect& area, QWidget* above) {
    Display* dpy = X11Display();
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
    XWindowChanges changes{};
    changes.x = area.x();
    changes.y = area.y();
    changes.width = area.width();
    changes.height = area.height();
    unsigned mask = CWX | CWY | CWWidth | CWHeight;
    if (!m_bMapped) {
        XMapWindow(dpy, m_window);
        m_bMapped = true;
    }
    if (const Window top = above ? TopOf(dpy, static_cast<Window>(above->winId())) : 0) {
        changes.sibling = top;
        changes.stack_mode = Below;
        mask |= CWSibling | CWStackMode;
    }
    XConfigureWindow(dpy, m_window, mask, &changes);
    XFlush(dpy);
}

void CInputCatcher::Uncover() {
    Display* dpy = X11Display();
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
