#pragma once
// Tool, mode, command and resource numbers of the annotation overlay. Other
// programs and the tablet reach the overlay by these values.
#include <cstdint>

namespace pavix::overlay {

enum Tool : std::int32_t {
    TOOL_COLOR_PENCIL = 3,
    TOOL_PEN = 4,
    TOOL_ERASER = 5,
    TOOL_MAGNIFIER = 6,
    TOOL_FOCUS_LAMP = 7,
    TOOL_BLANK_SCREEN = 11,
    TOOL_CURTAIN = 12,
};

enum Mode : std::int32_t {
    MODE_SCREEN = 17,
    MODE_WHITEBOARD = 18,
    MODE_OFF = 19,
};

// Private window messages; kept as names for the app's command socket.
enum : std::uint32_t {
    UM_OVERLAY_LETTER = 0x0BDA,
    UM_PEN_SAMPLE = 0x0DDE,
    UM_OVERLAY_COMMAND = 0x0DDF,
    UM_PEN_SAMPLE_KIND = 0x0DE0,
};

// Commands of the tool bar and the overlay.
enum Command : int {
    ID_RED_PENCIL = 1000,
    ID_BLUE_PENCIL = 1001,
    ID_COLOR_PENCIL = 1002,
    ID_PARAMETER_SETTING = 1003,
    ID_ERASER = 1004,
    ID_MAGNIFIER = 1005,
    ID_FOCUS_LAMP = 1006,
    ID_BLANK_SCREEN = 207,
    ID_CURTAIN = 208,
    ID_SAVE_PICTURE = 209,
    ID_WHITEBOARD = 1020,
    ID_TIME = 1124,
    ID_VIDEO = 1125,
    ID_APP_EXIT = 40002,
};

// Right-click menu items.
enum MenuCommand : int {
    ID_MENU_RED = 32814,
    ID_MENU_GREEN = 32815,
    ID_MENU_BLUE = 32816,
    ID_MENU_BLACK = 32817,
    ID_MENU_YELLOW = 32818,
    ID_MENU_WIDTH_FIRST = 32819, // "Line width 1X" .. 32826 "8X"
    ID_MENU_WIDTH_LAST = 32826,
    ID_MENU_RUBBER_SMALL = 32827,
    ID_MENU_RUBBER_BIG = 32829,
    ID_MENU_RANGE_MAG_FIRST = 32830,
    ID_MENU_SCALE_FIRST = 32833,
    ID_MENU_SCALE_LAST = 32836,
    ID_MENU_TRANSP_FIRST = 32837,
    ID_MENU_TRANSP_LAST = 32842,
    ID_MENU_MAGTYPE_FIRST = 32843,
    ID_MENU_MAGTYPE_LAST = 32845,
    ID_MENU_RANGE_LAMP_FIRST = 32846,
    ID_MENU_LAMP_RECT = 32850,
    ID_MENU_LAMP_ELLIPSE = 32851,
    ID_MENU_MAXWIDTH_FIRST = 32852, // "Max. Line Width 7X" .. 32856 "11X"
    ID_MENU_MAXWIDTH_LAST = 32856,
    ID_MENU_UNDO = 32870, // pen and colour pencil menus
    ID_MENU_REDO = 32871,
};

// Cursor resources.
enum CursorId : int {
    IDC_PEN_GREEN = 439,
    IDC_PEN_BLACK = 448,
    IDC_PEN_RED = 449,
    IDC_PEN_BLUE = 450,
    IDC_ERASER = 451,
    IDC_FOCUS_LAMP = 452,
    IDC_MAGNIFIER = 453,
    IDC_COLOR_PENCIL = 454,
    IDC_CURTAIN_ARROW = 1063,
    IDC_DEFAULT = 0, // the system arrow
};

// String ids the overlay loads.
enum : unsigned {
    IDS_OVERLAY_TITLE = 172,
    IDS_SAVE_FILE = 189,
    IDS_MENU_RED = 562,
    IDS_MENU_WIDTH_FIRST = 567,
    IDS_MENU_RUBBER_FIRST = 575,
    IDS_MENU_SCALE_FIRST = 581,
    IDS_MENU_TRANSP_FIRST = 585,
    IDS_MENU_MAGTYPE_FIRST = 591,
    IDS_MENU_LAMP_RECT = 598,
    IDS_MENU_MAXWIDTH_FIRST = 600,
    IDS_FONT_FAMILY = 615,
};

constexpr int kTaskSwitchTimerId = 11;
constexpr int kTaskSwitchPeriodMs = 50;
// How long entering screen mode waits for the hidden overlay and the pressed
// button to leave the screen before it takes the snapshot.
constexpr int kScreenSettleMs = 200;

} // namespace pavix::overlay
