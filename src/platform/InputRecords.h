#pragma once
// Synthesised mouse and keyboard events, with the field layout and flag
// values the pointer emulation was designed around.
#include <cstdint>

namespace pavix {

enum : std::uint32_t {
    MOUSEEVENTF_MOVE = 0x0001,
    MOUSEEVENTF_LEFTDOWN = 0x0002,
    MOUSEEVENTF_LEFTUP = 0x0004,
    MOUSEEVENTF_RIGHTDOWN = 0x0008,
    MOUSEEVENTF_RIGHTUP = 0x0010,
    MOUSEEVENTF_MIDDLEDOWN = 0x0020,
    MOUSEEVENTF_MIDDLEUP = 0x0040,
    MOUSEEVENTF_WHEEL = 0x0800,
    MOUSEEVENTF_ABSOLUTE = 0x8000,
};

enum : std::uint32_t {
    KEYEVENTF_KEYUP = 0x0002,
};

// Virtual-key codes of the keys the program synthesises or filters.
enum : std::uint16_t {
    VK_LBUTTON = 0x01,
    VK_RBUTTON = 0x02,
    VK_MBUTTON = 0x04,
    VK_BACK = 0x08,
    VK_TAB = 0x09,
    VK_RETURN = 0x0D,
    VK_SHIFT = 0x10,
    VK_CONTROL = 0x11,
    VK_MENU = 0x12, // Alt
    VK_ESCAPE = 0x1B,
    VK_SPACE = 0x20,
    VK_PRIOR = 0x21, // Page Up
    VK_NEXT = 0x22,  // Page Down
    VK_END = 0x23,
    VK_HOME = 0x24,
    VK_LEFT = 0x25,
    VK_UP = 0x26,
    VK_RIGHT = 0x27,
    VK_DOWN = 0x28,
    VK_DELETE = 0x2E,
    VK_LWIN = 0x5B,
    VK_RWIN = 0x5C,
    VK_F4 = 0x73,
    VK_F5 = 0x74,
    VK_LCONTROL = 0xA2,
    VK_RCONTROL = 0xA3,
    VK_LMENU = 0xA4,
};
// Letters and digits use their ASCII upper-case codes ('A'..'Z', '0'..'9').

struct MouseInput {
    std::int32_t dx = 0;
    std::int32_t dy = 0;
    std::uint32_t mouseData = 0; // wheel data
    std::uint32_t dwFlags = 0;
    std::uint32_t time = 0;
    std::uintptr_t dwExtraInfo = 0;
};

struct KeybdInput {
    std::uint16_t wVk = 0;
    std::uint16_t wScan = 0;
    std::uint32_t dwFlags = 0;
    std::uint32_t time = 0;
    std::uintptr_t dwExtraInfo = 0;
};

enum class InputKind : std::uint32_t { Mouse = 0, Keyboard = 1 };

struct InputRecord {
    InputKind type = InputKind::Mouse;
    MouseInput mi{};
    KeybdInput ki{};

    static InputRecord Mouse(std::int32_t dx, std::int32_t dy, std::uint32_t flags,
                             std::uint32_t time) {
        InputRecord r;
        r.type = InputKind::Mouse;
        r.mi.dx = dx;
        r.mi.dy = dy;
        r.mi.dwFlags = flags;
        r.mi.time = time;
        return r;
    }
    static InputRecord Key(std::uint16_t vk, std::uint32_t flags, std::uint32_t time) {
        InputRecord r;
        r.type = InputKind::Keyboard;
        r.ki.wVk = vk;
        r.ki.dwFlags = flags;
        r.ki.time = time;
        return r;
    }
};

} // namespace pavix
