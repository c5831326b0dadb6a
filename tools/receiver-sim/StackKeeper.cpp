/*
 * Follows the X stacking order and sets or removes the tablet's WM_TRANSIENT_FOR hint to match. A
 * socket notifier calls Drain, which picks out the relevant property changes and calls Update;
 * that lists the windows with Stacking, chooses one with WindowToStayAbove and applies it with
 * SetParent. m_parent holds the last choice and feeds into the next. Open must succeed before
 * SetWindow, which otherwise does nothing.
 */
#include "StackKeeper.h"
#include "XConnection.h"

#include <QSocketNotifier>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace tablet {

namespace {

// Gives an empty list when the property is missing or has another type. The 4096 counts 32-bit
// units, so longer lists are cut there.
std::vector<unsigned long> WindowList(Display* dpy, Window window, Atom property, Atom type) {
    std::vector<unsigned long> values;
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy, window, property, 0, 4096, False, type, &actual, &format, &count,
                           &after, &data) == Success &&
        data && format == 32) {
        auto* items = reinterpret_cast<unsigned long*>(data); // Xlib hands 32-bit items as longs
        values.assign(items, items + count);
    }
    if (data)
        XFree(data);
    return values;
}

} // namespace

// The topmost matching pavix window alone decides. With the tablet 5 and a dialog 9, the list 5, 9
// gives 9. Once the tablet is raised the list is 9, 5, and 9 is still returned because it is
// current; otherwise the hint would be dropped as soon as it worked.
unsigned long WindowToStayAbove(const std::vector<ClientWindow>& bottomToTop, unsigned long self,
                                unsigned long current) {
    std::size_t selfAt = bottomToTop.size();
    for (std::size_t i = 0; i < bottomToTop.size(); ++i)
        if (bottomToTop[i].id == self)
            selfAt = i;
    if (selfAt == bottomToTop.size())
        return 0;
    for (std::size_t i = bottomToTop.size(); i-- > 0;) {
        const ClientWindow& w = bottomToTop[i];
        if (i == selfAt || w.instance != kPavixInstance || !(w.above || w.fullScreen))
            continue;
        return i > selfAt || w.id == current ? w.id : 0;
    }
    return 0;
}

StackKeeper::StackKeeper(QObject* parent) : QObject(parent) {}

StackKeeper::~StackKeeper() {
    if (!m_display)
        return;
    // Deleted by hand because it watches the connection's descriptor; as a child object it would
    // outlive XCloseDisplay.
    delete m_notifier;
    XCloseDisplay(m_display);
}

bool StackKeeper::Open(const QString& displayName) {
    if (m_display)
        return true;
    // Windows come and go between listing and asking about them.
    Display* dpy = OpenXConnection(displayName);
    if (!dpy)
        return false;
    m_display = dpy;
    m_root = DefaultRootWindow(dpy);
    XSelectInput(dpy, m_root, PropertyChangeMask);
    // Xlib buffers requests, and no event arrives until the server has this one.
    XFlush(dpy);
    m_notifier = new QSocketNotifier(ConnectionNumber(dpy), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { Drain(); });
    return true;
}

void StackKeeper::SetWindow(unsigned long window) {
    if (!m_display)
        return;
    m_window = window;
    m_parent = 0;
    // Qt rewrites the hint whenever it shows the window: put it back then.
    XSelectInput(m_display, window, PropertyChangeMask);
    Update();
}

// Switching off makes Update choose 0, which removes a hint set earlier. Before Open and SetWindow
// only the flag is kept.
void StackKeeper::SetEnabled(bool on) {
    m_enabled = on;
    Update();
}

void StackKeeper::Drain() {
    const Atom stacking = XInternAtom(m_display, "_NET_CLIENT_LIST_STACKING", False);
    bool changed = false;
    // Changes are only noted here, so a burst of events costs a single Update.
    while (XPending(m_display)) {
        XEvent ev;
        XNextEvent(m_display, &ev);
        if (ev.type != PropertyNotify)
            continue;
        const XPropertyEvent& p = ev.xproperty;
        if ((p.window == m_root && p.atom == stacking) ||
            (p.window == m_window && p.atom == XA_WM_TRANSIENT_FOR))
            changed = true;
    }
    if (changed)
        Update();
}

// Returns the windows bottom to top. Only pavix's are examined further, but the others are listed
// too, since the tablet must be found among them.
std::vector<ClientWindow> StackKeeper::Stacking() {
    Display* dpy = m_display;
    const Atom state = XInternAtom(dpy, "_NET_WM_STATE", False);
    const Atom above = XInternAtom(dpy, "_NET_WM_STATE_ABOVE", False);
    const Atom fullScreen = XInternAtom(dpy, "_NET_WM_STATE_FULLSCREEN", False);
    const int screenWidth = DisplayWidth(dpy, DefaultScreen(dpy));
    const int screenHeight = DisplayHeight(dpy, DefaultScreen(dpy));
    std::vector<ClientWindow> windows;
    for (unsigned long id :
         WindowList(dpy, m_root, XInternAtom(dpy, "_NET_CLIENT_LIST_STACKING", False), XA_WINDOW)) {
        ClientWindow w;
        w.id = id;
        XClassHint hint{};
        if (XGetClassHint(dpy, id, &hint)) {
            w.instance = hint.res_name ? hint.res_name : "";
            XFree(hint.res_name);
            XFree(hint.res_class);
        }
        if (w.instance == kPavixInstance) {
            for (unsigned long s : WindowList(dpy, id, state, XA_ATOM)) {
                w.above = w.above || s == above;
                w.fullScreen = w.fullScreen || s == fullScreen;
            }
            XWindowAttributes a{};
            int x = 0, y = 0;
            Window child;
            // A window manager may put the window inside a frame, so its position is translated to
            // the root. On a 1920x1080 screen, a window of that size at 0,0 counts as full-screen;
            // one pushed down to y = 24 by a title bar does not.
            if (XGetWindowAttributes(dpy, id, &a) &&
                XTranslateCoordinates(dpy, id, m_root, 0, 0, &x, &y, &child))
                w.fullScreen = w.fullScreen || (x <= 0 && y <= 0 && x + a.width >= screenWidth &&
                                                y + a.height >= screenHeight);
        }
        windows.push_back(std::move(w));
    }
    return windows;
}

void StackKeeper::Update() {
    if (!m_display || !m_window)
        return;
    const unsigned long parent = m_enabled ? WindowToStayAbove(Stacking(), m_window, m_parent) : 0;
    Window hinted = None;
    // Reads the real hint, as m_parent cannot show that Qt has overwritten it. SetParent's own
    // change also comes back through Drain; the hint then matches and nothing more is sent.
    const bool hintGone = !XGetTransientForHint(m_display, m_window, &hinted) || hinted != parent;
    // With no parent now or before, the hint is left as it is.
    if (parent != m_parent || (parent && hintGone))
        SetParent(parent);
}

void StackKeeper::SetParent(unsigned long parent) {
    m_parent = parent;
    if (parent) {
        XSetTransientForHint(m_display, m_window, parent);
        // A new parent in the same layer does not move a window by itself.
        XRaiseWindow(m_display, m_window);
    } else
        XDeleteProperty(m_display, m_window, XA_WM_TRANSIENT_FOR);
    XFlush(m_display);
}

} // namespace tablet
