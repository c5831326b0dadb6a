/*
 * Grabs one key on the X root window and calls back once per press. The event filter is in place
 * for the object's whole life, but lets everything through until Arm stores a keycode; that
 * keycode is both the armed state and what incoming events are compared with.
 */
#include "platform/GlobalHotKey.h"

#include "platform/X11Display.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <X11/Xlib.h>
#include <xcb/xcb.h>

namespace pavix {
namespace {

// Caps Lock and Num Lock must not hide the key.
constexpr unsigned kLockCombinations[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};

} // namespace

CGlobalHotKey::CGlobalHotKey(unsigned long keysym, std::function<void()> pressed)
    : m_keysym(keysym), m_pressed(std::move(pressed)) {
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installNativeEventFilter(this);
}

CGlobalHotKey::~CGlobalHotKey() {
    Disarm();
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeNativeEventFilter(this);
}

bool CGlobalHotKey::Arm() {
    if (m_keycode)
        return true;
    Display* dpy = QtX11Display();
    if (!dpy)
        return false;
    // Zero means that no key on the current keyboard gives this symbol.
    const unsigned keycode = XKeysymToKeycode(dpy, m_keysym);
    if (!keycode)
        return false;
    // X matches a grab's modifiers exactly, so each lock state needs its own grab; with only the
    // first, the key would stop working under Caps Lock.
    for (unsigned modifiers : kLockCombinations)
        XGrabKey(dpy, int(keycode), modifiers, DefaultRootWindow(dpy), False, GrabModeAsync,
                 GrabModeAsync);
    XFlush(dpy);
    // Kept so that Disarm releases the very keycode that was grabbed, even if the keyboard mapping
    // has changed since.
    m_keycode = keycode;
    return true;
}

void CGlobalHotKey::Disarm() {
    if (!m_keycode)
        return;
    if (Display* dpy = QtX11Display()) {
        for (unsigned modifiers : kLockCombinations)
            XUngrabKey(dpy, int(m_keycode), modifiers, DefaultRootWindow(dpy));
        XFlush(dpy);
    }
    m_keycode = 0;
}

bool CGlobalHotKey::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (!m_keycode || eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const int type = event->response_type & 0x7F;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
        return false;
    // Press and release share one layout in xcb, so this cast serves both. In the state, the bits
    // above the low eight are mouse buttons; the mask below drops them, so a held button does not
    // block the key.
    const auto* key = static_cast<const xcb_key_press_event_t*>(message);
    if (key->detail != m_keycode)
        return false;
    // Modifiers beyond the locks make another key.
    if (key->state & ~unsigned(LockMask | Mod2Mask) & 0xFF)
        return false;
    if (type == XCB_KEY_RELEASE) {
        // A release at 5000 followed by a press at 5000 is a repeat and makes no call; a press at
        // 5080 is a new one.
        m_releaseTime = key->time;
        m_bReleased = true;
        return true;
    }
    // A held key repeats as a release and a press of the same time: once
    // per press of the user's is enough.
    const bool repeat = m_bReleased && key->time == m_releaseTime && m_releaseTime != 0;
    m_bReleased = false;
    if (!repeat && m_pressed)
        m_pressed();
    // Repeats are swallowed as well, so Qt sees nothing of the armed key.
    return true;
}

} // namespace pavix
