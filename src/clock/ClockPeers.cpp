/*
 * Links the clock windows of separate processes through X11 client messages. Attach marks this
 * window and installs the event filter; Broadcast then queries the other marked windows, and their
 * answers come back through nativeEventFilter, which fills m_windows for MoveGroup. Membership
 * runs one way: the window that asked remembers those that answered, while an answering window
 * does not record the asker. Until Attach has succeeded m_display is null, and Broadcast,
 * MoveGroup and the filter do nothing.
 */
#include "clock/ClockPeers.h"

#include "clock/ClockIds.h"
#include "clock/ClockLog.h"
#include "clock/X11Windows.h"

#include <QCoreApplication>
#include <algorithm>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <xcb/xcb.h>

namespace pavix::clock {
namespace {

// What a client message of ours carries in its first data word.
enum : long { kQuery = 1, kAnswer = 2, kMoveBy = 3 };

Display* Dpy(void* display) {
    return static_cast<Display*>(display);
}

} // namespace

CClockPeers::CClockPeers(std::function<long()> answer, std::function<void(int, int)> moveBy)
    : m_answer(std::move(answer)), m_moveBy(std::move(moveBy)) {}

CClockPeers::~CClockPeers() {
    if (m_display && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool CClockPeers::Attach(WId window) {
    Display* dpy = Dpy(m_display ? m_display : x11::QtDisplay());
    if (!dpy || !window) {
        // Offscreen, or no window yet: this clock moves alone.
        qCDebug(lcClock, "no X11 display or window: the clocks do not move as a group");
        return false;
    }
    if (m_display && m_window == window)
        return true;
    // A replaced native window needs the marker again, but the filter belongs to this object and
    // is installed once.
    const bool first = !m_display;
    m_display = dpy;
    m_window = window;
    m_atomMessage = XInternAtom(dpy, "WM_DLGTIMER_INIT", False);
    m_atomMarker = XInternAtom(dpy, "_PAVIX_CLOCK_WINDOW", False);
    // Xlib takes format 32 data as an array of long, even where long has 64 bits. IsClockWindow
    // checks only that the value exists, not which process it names.
    const long pid = static_cast<long>(getpid());
    XChangeProperty(dpy, m_window, m_atomMarker, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    XFlush(dpy);
    if (first)
        QCoreApplication::instance()->installNativeEventFilter(this);
    return true;
}

bool CClockPeers::IsClockWindow(unsigned long window) const {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(Dpy(m_display), window, m_atomMarker, 0, 1, False,
                                          XA_CARDINAL, &type, &format, &items, &after, &data);
    if (data)
        XFree(data);
    // A missing property also comes back as Success, with type None, so the status alone would not
    // prove the marker.
    return status == Success && type == XA_CARDINAL && format == 32 && items == 1;
}

// Each message carries its kind, this window as the sender, then two arguments. Nothing is flushed
// here; the callers flush once after their last message.
void CClockPeers::Send(unsigned long to, long kind, long a, long b) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = to;
    ev.xclient.message_type = m_atomMessage;
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = kind;
    ev.xclient.data.l[1] = static_cast<long>(m_window);
    ev.xclient.data.l[2] = a;
    ev.xclient.data.l[3] = b;
    XSendEvent(Dpy(m_display), to, False, NoEventMask, &ev);
}

void CClockPeers::Broadcast() {
    if (!m_display)
        return;
    const auto isClock = [this](unsigned long w) { return IsClockWindow(w); };
    for (unsigned long w : x11::FindWindows(m_display, isClock)) {
        if (w != m_window)
            Send(w, kQuery, 0, 0);
    }
    XFlush(Dpy(m_display));
}

void CClockPeers::MoveGroup(int dx, int dy) {
    if (!m_display || m_windows.empty())
        return;
    // A window that has gone or is no longer a clock leaves the group.
    std::erase_if(m_windows, [this](unsigned long w) { return !IsClockWindow(w); });
    for (unsigned long w : m_windows)
        Send(w, kMoveBy, dx, dy);
    XFlush(Dpy(m_display));
}

bool CClockPeers::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (!m_display || eventType != "xcb_generic_event_t")
        return false;
    const auto* ev = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks events sent with XSendEvent: a client message, type 33, arrives as 161,
    // and the mask brings it back to 33.
    if ((ev->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
        return false;
    const auto* cm = reinterpret_cast<const xcb_client_message_event_t*>(ev);
    if (cm->window != m_window || cm->type != m_atomMessage || cm->format != 32)
        return false;
    // The words arrive unsigned, so an offset of -5 reads as 4294967291 until the cast to 32
    // signed bits restores it.
    const long kind = static_cast<std::int32_t>(cm->data.data32[0]);
    const unsigned long sender = cm->data.data32[1];
    const long a = static_cast<std::int32_t>(cm->data.data32[2]);
    const long b = static_cast<std::int32_t>(cm->data.data32[3]);
    // Only clock windows are answered or followed; anything else is ignored.
    if (sender == m_window || !IsClockWindow(sender)) {
        if (sender != m_window)
            qCDebug(lcClock, "ignored a clock message from window 0x%lx, which is no clock",
                    sender);
        return true;
    }
    switch (kind) {
    case kQuery:
        Send(sender, kAnswer, m_answer(), 0);
        XFlush(Dpy(m_display));
        break;
    case kAnswer:
        // Repeated broadcasts bring repeated answers, and a sender listed twice would be sent each
        // move twice.
        if (a == kDlgTimerInitAnswer &&
            std::find(m_windows.begin(), m_windows.end(), sender) == m_windows.end())
            m_windows.push_back(sender);
        break;
    case kMoveBy:
        // Only a window that joined the group follows its moves.
        if (m_answer() == kDlgTimerInitAnswer)
            m_moveBy(int(a), int(b));
        break;
    default:
        break;
    }
    return true;
}

} // namespace pavix::clock
