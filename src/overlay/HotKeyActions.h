#pragma once
// The tablet's hot-key actions: the receiver turns a key number into one of
// these, sends its keys and calls the overlay with it. The overlay reads some
// of them its own way (noted below) while it is active.
#include <cstdint>

namespace pavix::overlay {

enum HotKeyAction : std::uint8_t {
    ACTION_UP = 2,    // overlay: red pen
    ACTION_DOWN = 3,  // overlay: green pen
    ACTION_LEFT = 4,  // overlay: black pen
    ACTION_RIGHT = 5, // overlay: blue pen
    ACTION_ENTER = 6,
    ACTION_ESCAPE = 7,
    ACTION_TOGGLE_OVERLAY = 13,
    ACTION_CLEAR_DRAWING = 14,
    ACTION_PAGE_UP = 24,   // overlay: the current tool larger
    ACTION_PAGE_DOWN = 25, // overlay: the current tool smaller
    ACTION_LEFT_CLICK = 26,
    ACTION_RIGHT_DOWN = 27,
    ACTION_LEFT_UP = 28,
    ACTION_RIGHT_UP = 29,
    ACTION_CLOSE_WINDOW = 30, // Alt+F4
    ACTION_SHOW_DESKTOP = 31, // Windows key + D
    ACTION_TASK_SWITCH = 33,  // '!', the character the task switch waits for
    ACTION_NONE = 255,
};

} // namespace pavix::overlay
