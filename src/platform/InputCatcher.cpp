#include "platform/InputCatcher.h"

#include "platform/X11Display.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QWidget>

#include <X11/Xlib.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstring>
#include <utility>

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

// The parts of an XInput 2 enter or leave event that are read here (the
// protocol's layout; the xinput header of xcb is not needed for so little).
constexpr std::uint16_t kXIEnter = 7, kXILeave = 8;
struct Crossing {
    std::uint8_t extension;
    std::uint16_t type;
    xcb_window_t window;
    QPoint root; // device pixels
};

Crossing ReadCrossing(const void* message) {
    const auto* bytes = static_cast<const unsigned char*>(message);
    Crossing c{};
    std::int32_t x = 0, y = 0; // 16.16 fixed point
    c.extension = bytes[1];
    std::memcpy(&c.type, bytes + 8, 2);
    std::memcpy(&c.window, bytes + 24, 4);
    std::memcpy(&x, bytes + 32, 4);
    std::memcpy(&y, bytes + 36, 4);
    c.root = QPoint(x >> 16, y >> 16);
    return c;
}

// Over another window of ours (the tool bar, a message), in device pixels.
bool OverOtherWindow(QPoint root, const QWidget* besides) {
    for (const QWidget* w : QApplication::topLevelWidgets()) {
        if (w == besides || !w->isVisible())
            continue;
        const qreal dpr = w->devicePixelRatioF();
        const QRect g = w->frameGeometry();
        if (QRectF(g.x() * dpr, g.y() * dpr, g.width() * dpr, g.height() * dpr).contains(root))
            return true;
    }
    return false;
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
        int event = 0, error = 0;
        if (!XQueryExtension(dpy, "XInputExtension", &m_xinput, &event, &error))
            m_xinput = -1;
    }
    m_area = area;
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
    m_bInCatcher = false;
}

bool CInputCatcher::SwallowCrossing(const void* message) {
    if (!m_bMapped || !m_above)
        return false;
    const Crossing c = ReadCrossing(message);
    if (c.extension != m_xinput || (c.type != kXIEnter && c.type != kXILeave))
        return false;
    if (c.window != static_cast<xcb_window_t>(m_above->winId())) {
        if (c.type == kXIEnter)
            m_bInCatcher = false; // gone on to another window of ours, which Qt is told
        return false;
    }
    // To Qt the window above and this one are one: a pointer that goes from
    // one to the other stays in it, and Qt's enter and leave work (hover,
    // cursor, flushes) is not done twice a pen segment. A crossing to or from
    // anything else is Qt's.
    if (c.type == kXILeave) {
        m_bInCatcher = m_area.contains(c.root) && !OverOtherWindow(c.root, m_above);
        return m_bInCatcher;
    }
    return std::exchange(m_bInCatcher, false);
}

bool CInputCatcher::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (!m_window || eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const int type = event->response_type & 0x7F;
    CaughtPointer caught;
    switch (type) {
    case XCB_GE_GENERIC:
        return SwallowCrossing(message);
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
