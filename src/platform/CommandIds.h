#pragma once
// Command ids of every window of the program, in one numbering. Other
// programs post the hidden window's commands (`pavix --command N`): the
// values never change.

namespace pavix {

// The hidden window: the tray menu's items, and what other programs post.
enum TrayCommand : unsigned {
    ID_RUN_TOOLBAR = 32770, // posted to itself once the start is done
    ID_SCREEN_CALIBRATION = 32779,
    ID_START_RECORDING = 32783,
    ID_STOP_RECORDING = 32785,
    ID_SHOW_OVERLAY = 32786,
    ID_RUN_COMPANION = 32788,
    ID_BOARD_CALIBRATION = 32857,
    ID_HIDE_FLASH = 32859,
    ID_HIDE_TOOL = 32860,
    ID_LEFT_CTRL = 32861,
    ID_SIMULATE_RIGHT = 32862,
    ID_CHANNEL = 32863,
    ID_RECORDING_SETTINGS = 32890,
    ID_PEN_SCREEN_FIRST = 33100, // "Pen on Screen": one item per screen
    ID_PEN_SCREEN_LAST = 33163,
    ID_APP_EXIT = 40002,
    ID_APP_ABOUT = 40004,
    ID_HELP = 57670,
};

} // namespace pavix

namespace pavix::overlay {

// The tool bar's buttons and the overlay's commands.
enum Command : int {
    ID_BLANK_SCREEN = 207,
    ID_CURTAIN = 208,
    ID_SAVE_PICTURE = 209,
    ID_RED_PENCIL = 1000,
    ID_BLUE_PENCIL = 1001,
    ID_COLOR_PENCIL = 1002,
    ID_PARAMETER_SETTING = 1003,
    ID_ERASER = 1004,
    ID_MAGNIFIER = 1005,
    ID_FOCUS_LAMP = 1006,
    ID_WHITEBOARD = 1020,
    ID_TIME = 1124,
    ID_VIDEO = 1125,
    // The board strip beside the tool bar.
    ID_UNDO = 1200,
    ID_REDO = 1201,
    ID_CLEAR = 1202,
    ID_PREVIOUS_PAGE = 1203,
    ID_NEXT_PAGE = 1204,
    ID_LASER = 1205,
    ID_PAGE_COUNTER = 1206, // the "n / m" label's place
    ID_LIVE_INK = 1207,
    // Shapes and text notes: the strip's shapes button and its menu.
    ID_LINE = 1220,
    ID_ARROW = 1221,
    ID_RECTANGLE = 1222,
    ID_ELLIPSE = 1223,
    ID_TEXT = 1224,
    ID_SHAPES = 1225,
};

// The overlay's right-click menu items.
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
    ID_MENU_SAVE_PAGES = 32872, // whiteboard menu
    ID_MENU_CLEAR_PAGES = 32873,
};

} // namespace pavix::overlay

namespace pavix::clock {

// The clock window's right-click menu items.
enum : int {
    ID_SKIN_FIRST = 32789, // 32789..32795, one per skin
    ID_SKIN_LAST = 32795,
    ID_EXIT = 32796,
    ID_ON_TOP = 32797,
    ID_UNUSED_1 = 32801,
    ID_CLOSE_OTHERS = 32802,
    ID_UNUSED_2 = 32803,
    ID_OPACITY_UP = 32804,
    ID_OPACITY_DOWN = 32805,
    ID_SHOW_HOUR = 32806,
    ID_SHOW_MINUTE = 32807,
    ID_SHOW_SECOND = 32808,
    ID_TYPE_FIRST = 32809, // clock, counter, timer
    ID_TYPE_LAST = 32811,
    ID_START = 32812,
    ID_STOP = 32813,
};

} // namespace pavix::clock
