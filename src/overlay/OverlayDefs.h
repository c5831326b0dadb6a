#pragma once
// Tool, mode, command and resource numbers of the annotation overlay. Other
// programs and the tablet reach the overlay by these values.
#include "platform/CommandIds.h"
#include "platform/StringIds.h"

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
    // Shapes dragged out in the pen's colour and width, and typed notes.
    TOOL_LINE = 30,
    TOOL_ARROW = 31,
    TOOL_RECTANGLE = 32,
    TOOL_ELLIPSE = 33,
    TOOL_TEXT = 34,
};

inline constexpr bool IsShapeTool(int tool) {
    return tool >= TOOL_LINE && tool <= TOOL_ELLIPSE;
}

enum Mode : std::int32_t {
    MODE_SCREEN = 17,
    MODE_WHITEBOARD = 18,
    MODE_OFF = 19,
    // Ink over the live desktop, drawing or pointing through it.
    MODE_LIVE_INK = 20,
};

// The tool bar's, overlay's and menu's command ids come from
// platform/CommandIds.h; Exit is the tray controller's, sent on from here.
using pavix::ID_APP_EXIT;

// Cursor resources: a pen cursor per colour, then one per tool.
enum CursorId : int {
    IDC_PEN_GREEN = 439,
    IDC_PEN_DARK_RED = 440,
    IDC_PEN_DARK_GREEN = 441,
    IDC_PEN_NAVY = 442,
    IDC_PEN_OLIVE = 443,
    IDC_PEN_TEAL = 444,
    IDC_PEN_PURPLE = 445,
    IDC_PEN_GREY = 446,
    IDC_PEN_YELLOW = 447,
    IDC_PEN_BLACK = 448,
    IDC_PEN_RED = 449,
    IDC_PEN_BLUE = 450,
    IDC_PEN_FIRST = IDC_PEN_GREEN,
    IDC_PEN_LAST = IDC_PEN_BLUE,
    IDC_ERASER = 451,
    IDC_FOCUS_LAMP = 452,
    IDC_MAGNIFIER = 453,
    IDC_COLOR_PENCIL = 454,
    IDC_CURTAIN_ARROW = 1063,
    IDC_SHAPE = 1070, // a cross hair: where a shape starts and ends
    IDC_TEXT = 1071,  // an I-beam: where a note is typed
    IDC_DEFAULT = 0,  // the system arrow
};

// String ids the overlay loads, and the first of each run of menu texts.
using pavix::IDS_FONT_FAMILY;
using pavix::IDS_MENU_LAMP_RECT;
using pavix::IDS_MENU_RED;
using pavix::IDS_OVERLAY_TITLE;
using pavix::IDS_SAVE_FILE;
constexpr unsigned IDS_MENU_WIDTH_FIRST = IDS_MENU_WIDTH_1X;
constexpr unsigned IDS_MENU_RUBBER_FIRST = IDS_MENU_RUBBER_SMALL;
constexpr unsigned IDS_MENU_SCALE_FIRST = IDS_MENU_SCALE_1;
constexpr unsigned IDS_MENU_TRANSP_FIRST = IDS_MENU_TRANSP_0;
constexpr unsigned IDS_MENU_MAGTYPE_FIRST = IDS_MENU_MAGTYPE_FULL_SCREEN;
constexpr unsigned IDS_MENU_MAXWIDTH_FIRST = IDS_MENU_MAXWIDTH_7X;

constexpr int kTaskSwitchTimerId = 11;
constexpr int kTaskSwitchPeriodMs = 50;
// How long entering screen mode waits for the hidden overlay and the pressed
// button to leave the screen before it takes the snapshot.
constexpr int kScreenSettleMs = 200;
// Pen samples further apart than this start a new stroke.
constexpr std::uint32_t kSampleStrokePauseMs = 150;

} // namespace pavix::overlay
