/*
 * Injects mouse and keyboard input into an X server through XTest. Open comes first: it makes the
 * connection and takes the root window's size for both rectangles; without a connection SendInput
 * returns 0. SendInput takes the lock, hands the record to SendMouse or SendKey and flushes. Those
 * two rely on that lock and on an open display, and must not lock again, since the mutex is not
 * recursive.
 */
#include "platform/XTestInjector.h"

#include "platform/PlatformLog.h"
#include "platform/Screen.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdlib>

namespace pavix {
namespace {

constexpr unsigned kButtonLeft = 1, kButtonMiddle = 2, kButtonRight = 3;
constexpr unsigned kWheelUp = 4, kWheelDown = 5;
constexpr int kWheelDelta = 120;

} // namespace

XTestInjector::XTestInjector() = default;

XTestInjector::~XTestInjector() {
    std::lock_guard lock(m_mutex);
    if (m_display)
        XCloseDisplay(m_display);
}

// m_display is set only after XTest has answered, so a non-null pointer means the connection can
// inject. A further call keeps the first connection, whatever name it is given.
bool XTestInjector::Open(const char* displayName) {
    std::lock_guard lock(m_mutex);
    if (m_display)
        return true;
    Display* display = XOpenDisplay(displayName);
    if (!display) {
        // XDisplayName turns a null name into $DISPLAY, or an empty string when that is unset.
        const char* name = XDisplayName(displayName);
        qCWarning(lcPlatform,
                  "system: cannot open X display %s for XTest: the pen cannot move "
                  "the pointer",
                  *name ? name : "(DISPLAY is not set)");
        return false;
    }
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor)) {
        qCWarning(lcPlatform,
                  "system: X display %s has no XTEST extension: the pen cannot move "
                  "the pointer",
                  DisplayString(display));
        XCloseDisplay(display);
        return false;
    }
    m_display = display;
    const int screen = DefaultScreen(display);
    m_screen = QRect(0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen));
    m_desktop = m_screen;
    return true;
}

bool XTestInjector::IsOpen() const {
    std::lock_guard lock(m_mutex);
    return m_display != nullptr;
}

// Both rectangles change under one lock, so a move never pairs a new screen with an old desktop. A
// successful first Open overwrites them, so call this after it. An invalid pen screen changes
// nothing.
void XTestInjector::SetScreens(const QRect& penScreen, const QRect& desktop) {
    std::lock_guard lock(m_mutex);
    if (!penScreen.isValid())
        return;
    m_screen = penScreen;
    // A desktop that does not hold the screen would send the pen elsewhere.
    m_desktop = desktop.isValid() ? desktop.united(penScreen) : penScreen;
}

QRect XTestInjector::PenScreenGeometry() const {
    std::lock_guard lock(m_mutex);
    return m_screen;
}

QRect XTestInjector::DesktopGeometry() const {
    std::lock_guard lock(m_mutex);
    return m_desktop;
}

// Unites the rectangles itself because, being static, it cannot count on SetScreens having done
// so. The first step is local to the pen's screen: unit 32768 on a width of 1920 is pixel 960.
QPoint XTestInjector::AbsoluteToRoot(QPoint units, const QRect& penScreen, const QRect& desktop) {
    const QRect whole = desktop.isValid() ? desktop.united(penScreen) : penScreen;
    const QPoint pixel(AbsoluteToPixel(units.x(), penScreen.width()),
                       AbsoluteToPixel(units.y(), penScreen.height()));
    return DesktopUnitsToPixel(ScreenPixelToDesktopUnits(pixel, penScreen, whole), whole);
}

// Dividing by 65536 while units stop at 65535 keeps the result below extent: 65535 on 1920 pixels
// gives 1919. Units out of range land on the nearest edge.
int XTestInjector::AbsoluteToPixel(int units, int extent) {
    if (extent <= 0)
        return 0;
    // 65535 times an extent above 32768 would overflow an int.
    const long long clamped = std::clamp(units, 0, 65535);
    return static_cast<int>(clamped * extent / 65536);
}

unsigned long XTestInjector::KeysymOf(unsigned vk) {
    // Letters give the lower-case keysym; whether a capital appears depends on the Shift state
    // when the key arrives.
    if (vk >= 'A' && vk <= 'Z')
        return XK_a + (vk - 'A');
    if (vk >= '0' && vk <= '9')
        return XK_0 + (vk - '0');
    switch (vk) {
    case VK_BACK:
        return XK_BackSpace;
    case VK_TAB:
        return XK_Tab;
    case VK_RETURN:
        return XK_Return;
    case VK_SHIFT:
        return XK_Shift_L;
    case VK_CONTROL:
        return XK_Control_L;
    case VK_MENU:
        return XK_Alt_L;
    case VK_ESCAPE:
        return XK_Escape;
    case VK_SPACE:
        return XK_space;
    case VK_PRIOR:
        return XK_Prior;
    case VK_NEXT:
        return XK_Next;
    case VK_END:
        return XK_End;
    case VK_HOME:
        return XK_Home;
    case VK_LEFT:
        return XK_Left;
    case VK_UP:
        return XK_Up;
    case VK_RIGHT:
        return XK_Right;
    case VK_DOWN:
        return XK_Down;
    case VK_DELETE:
        return XK_Delete;
    case VK_LWIN:
        return XK_Super_L;
    case VK_RWIN:
        return XK_Super_R;
    case VK_F4:
        return XK_F4;
    case VK_F5:
        return XK_F5;
    case VK_LCONTROL:
        return XK_Control_L;
    case VK_RCONTROL:
        return XK_Control_R;
    case VK_LMENU:
        return XK_Alt_L;
    default:
        return 0;
    }
}

unsigned XTestInjector::SendInput(const InputRecord& record) {
    std::lock_guard lock(m_mutex);
    if (!m_display)
        return 0;
    const unsigned sent =
        record.type == InputKind::Mouse ? SendMouse(record.mi) : SendKey(record.ki);
    // Xlib buffers requests; without the flush the input could sit here until some later call
    // sends it.
    XFlush(m_display);
    return sent;
}

unsigned XTestInjector::SendMouse(const MouseInput& mi) {
    const std::uint32_t f = mi.dwFlags;
    // The move goes out before the buttons, so a record with both presses at the new position.
    if (f & MOUSEEVENTF_MOVE) {
        if (f & MOUSEEVENTF_ABSOLUTE) {
            const QPoint at = AbsoluteToRoot({mi.dx, mi.dy}, m_screen, m_desktop);
            // Screen -1 means the one the pointer is on.
            XTestFakeMotionEvent(m_display, -1, at.x(), at.y(), CurrentTime);
        } else {
            XTestFakeRelativeMotionEvent(m_display, mi.dx, mi.dy, CurrentTime);
        }
    }
    // Each down entry stands before its up entry, so a record with both flags of a button makes a
    // full click.
    const struct {
        std::uint32_t flag;
        unsigned button;
        bool down;
    } buttons[] = {
        {MOUSEEVENTF_LEFTDOWN, kButtonLeft, true},     {MOUSEEVENTF_LEFTUP, kButtonLeft, false},
        {MOUSEEVENTF_RIGHTDOWN, kButtonRight, true},   {MOUSEEVENTF_RIGHTUP, kButtonRight, false},
        {MOUSEEVENTF_MIDDLEDOWN, kButtonMiddle, true}, {MOUSEEVENTF_MIDDLEUP, kButtonMiddle, false},
    };
    for (const auto& b : buttons) {
        if (f & b.flag)
            XTestFakeButtonEvent(m_display, b.button, b.down ? True : False, CurrentTime);
    }
    if (f & MOUSEEVENTF_WHEEL) {
        // The delta is signed: the bits 0xFFFFFF88 read as -120, one click down.
        const int delta = static_cast<std::int32_t>(mi.mouseData);
        const unsigned button = delta > 0 ? kWheelUp : kWheelDown;
        // X reports wheel steps as clicks of buttons 4 and 5. A delta of 240 gives two clicks, 30
        // is raised to one, and 0 gives none through the loop's condition.
        const int clicks = std::max(1, std::abs(delta) / kWheelDelta);
        for (int i = 0; delta != 0 && i < clicks; ++i) {
            XTestFakeButtonEvent(m_display, button, True, CurrentTime);
            XTestFakeButtonEvent(m_display, button, False, CurrentTime);
        }
    }
    return 1;
}

// Returns 0 when the virtual key is unknown or the server's keyboard mapping has no key for its
// keysym. Press and release are separate records, so a caller that sends a press must also send
// the release.
unsigned XTestInjector::SendKey(const KeybdInput& ki) {
    const unsigned long keysym = KeysymOf(ki.wVk);
    if (!keysym)
        return 0;
    const KeyCode code = XKeysymToKeycode(m_display, keysym);
    if (!code)
        return 0;
    const bool down = (ki.dwFlags & KEYEVENTF_KEYUP) == 0;
    XTestFakeKeyEvent(m_display, code, down ? True : False, CurrentTime);
    return 1;
}

CursorPoint XTestInjector::GetCursorPos() {
    std::lock_guard lock(m_mutex);
    if (!m_display)
        return {};
    Window root = 0, child = 0;
    int rootX = 0, rootY = 0, winX = 0, winY = 0;
    unsigned mask = 0;
    XQueryPointer(m_display, DefaultRootWindow(m_display), &root, &child, &rootX, &rootY, &winX,
                  &winY, &mask);
    return {rootX, rootY};
}

bool XTestInjector::SetCursorPos(int x, int y) {
    std::lock_guard lock(m_mutex);
    if (!m_display)
        return false;
    // Without a source window the zero rectangle is ignored and the move is unconditional; x and y
    // are root pixels, not absolute units.
    XWarpPointer(m_display, None, DefaultRootWindow(m_display), 0, 0, 0, 0, x, y);
    XFlush(m_display);
    return true;
}

} // namespace pavix
