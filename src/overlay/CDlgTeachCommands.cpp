// The overlay's commands: the tool state machine, letters and numbers from
// other programs, the tablet's hot keys and its task-switch key.
#include "overlay/CDlgTeach.h"

#include "overlay/CDlgMivoSetting.h"
#include "overlay/CWndMsg.h"
#include "overlay/HotKeyActions.h"
#include "platform/InputInjector.h"

#include <QPainter>

#include <iterator>

namespace pavix::overlay {

namespace {
constexpr QRgb kRed = 0xFFFF0000u;
constexpr QRgb kGreen = 0xFF00FF00u;
constexpr QRgb kBlue = 0xFF0000FFu;
constexpr QRgb kBlack = 0xFF000000u;
} // namespace

// ---- commands -------------------------------------------------------------

bool CDlgTeach::OnCommand(int id) {
    // Returns false for an id it does not know, though the note has been finished and the live ink
    // step has run by then.
    FinishNote(); // whatever comes next, the note typed so far stays
    BeforeCommandInLiveInk(id);
    switch (id) {
    case ID_RED_PENCIL:
        PencilCommand(kRed);
        break;
    case ID_BLUE_PENCIL:
        PencilCommand(kBlue);
        break;
    case ID_COLOR_PENCIL:
        ColorPencilCommand();
        break;
    case ID_ERASER:
        ToolCommand(TOOL_ERASER);
        break;
    case ID_MAGNIFIER:
        ToolCommand(TOOL_MAGNIFIER);
        break;
    case ID_FOCUS_LAMP:
        ToolCommand(TOOL_FOCUS_LAMP);
        break;
    case ID_BLANK_SCREEN:
        BlankScreenCommand();
        break;
    case ID_CURTAIN:
        CurtainCommand();
        break;
    case ID_WHITEBOARD:
        WhiteboardCommand();
        break;
    case ID_LINE:
        ShapeToolCommand(TOOL_LINE);
        break;
    case ID_ARROW:
        ShapeToolCommand(TOOL_ARROW);
        break;
    case ID_RECTANGLE:
        ShapeToolCommand(TOOL_RECTANGLE);
        break;
    case ID_ELLIPSE:
        ShapeToolCommand(TOOL_ELLIPSE);
        break;
    case ID_TEXT:
        ShapeToolCommand(TOOL_TEXT);
        break;
    case ID_TIME:
        m_host->ToggleClock();
        break;
    case ID_VIDEO:
        VideoCommand();
        break;
    case ID_PARAMETER_SETTING:
        // The app may take the command over; otherwise the dialog opens here.
        if (!m_host->OpenParameterDialog())
            CDlgMivoSetting::OpenFor(this);
        break;
    default:
        if ((id >= ID_MENU_RED && id <= ID_MENU_RUBBER_BIG) ||
            (id >= ID_MENU_RANGE_MAG_FIRST && id <= ID_MENU_MAXWIDTH_LAST) || id == ID_MENU_UNDO ||
            id == ID_MENU_REDO || id == ID_MENU_SAVE_PAGES || id == ID_MENU_CLEAR_PAGES) {
            // Menu commands leave here and skip the release of the lens pictures and the cursor
            // update below.
            OnMenuCommand(id);
            return true;
        }
        return false;
    }
    // The lenses keep pictures (the veiled canvas is screen-sized) only while
    // they are in use.
    if (m_nTool != TOOL_MAGNIFIER)
        m_magnifier.ReleasePictures();
    if (m_nTool != TOOL_FOCUS_LAMP)
        m_focusLamp.ReleasePictures();
    UpdateCursor();
    return true;
}

// Gets the overlay ready for a pen. A false result means the command was a second press that
// turned the overlay off, and the caller must then leave the tool as it is. On the whiteboard a
// second press changes nothing and gives true.
bool CDlgTeach::StartPenCommand(bool same) {
    if (m_nMode == MODE_OFF) {
        EnterScreenMode();
    } else if (m_nMode == MODE_SCREEN && same) {
        TurnOff();
        return false;
    } else if (m_nMode == MODE_SCREEN && m_nTool == TOOL_BLANK_SCREEN && m_bBlankWithoutSnapshot) {
        // Drawing on the screen needs its picture, not the black under the
        // blank; the desktop must not picture the blank either.
        ShowOverlay(false);
        EnterScreenMode();
        m_bSnapshotForPen = true;
        return true;
    }
    // A change of tool repaints the window from the canvas, which takes away what the former tool
    // was showing.
    if (!same)
        DrawCanvasToWindow();
    return true;
}

// The same colour twice in screen mode turns the overlay off. With the laser on, the command only
// returns to the pen: for a red pen under the laser, laser is true, so same is false and TurnOff
// is not reached.
void CDlgTeach::PencilCommand(QRgb color) {
    const bool laser = LeaveLaser();
    const bool same = !laser && m_nTool == TOOL_PEN && SameRgb(m_pen.color, color);
    if (!StartPenCommand(same))
        return;
    // Set only after StartPenCommand, which still needs the former tool to notice a blank screen.
    m_nTool = TOOL_PEN;
    m_nPreviousTool = TOOL_PEN;
    m_pen.color = color | 0xFF000000u;
}

void CDlgTeach::ColorPencilCommand() {
    const bool laser = LeaveLaser();
    const bool same = !laser && m_nTool == TOOL_COLOR_PENCIL;
    if (!StartPenCommand(same))
        return;
    m_nTool = TOOL_COLOR_PENCIL;
    m_nPreviousTool = TOOL_COLOR_PENCIL;
    m_colorPencil.Select(GetTickCount());
}

// Serves the eraser, the magnifier and the focus lamp; a tool other than the first two is taken
// for the lamp. The laser rule is that of PencilCommand.
void CDlgTeach::ToolCommand(int tool) {
    const bool laser = LeaveLaser();
    const bool same = !laser && m_nTool == tool;
    if (m_nMode == MODE_OFF) {
        EnterScreenMode();
    } else if (m_nMode == MODE_SCREEN && same) {
        TurnOff();
        return;
    }
    if (!same) {
        if (tool == TOOL_ERASER)
            SelectEraser();
        else if (tool == TOOL_MAGNIFIER)
            SelectMagnifier();
        else
            SelectFocusLamp();
        // Read after the Select call, so this records the tool that call has left in place.
        m_nPreviousTool = m_nTool;
    }
    if (tool == TOOL_MAGNIFIER || tool == TOOL_FOCUS_LAMP)
        MoveCursorTo(m_ptLastDown);
}

// In screen mode a second press turns the overlay off. In a mode that is neither off nor screen,
// such as the whiteboard, it goes back to the tool used before: eraser, blank, blank ends with the
// eraser again.
void CDlgTeach::BlankScreenCommand() {
    if (m_nMode == MODE_OFF) {
        EnterScreenMode();
        SelectBlankScreen();
    } else if (m_nMode == MODE_SCREEN) {
        if (m_nTool == TOOL_BLANK_SCREEN)
            TurnOff();
        else
            SelectBlankScreen();
    } else if (m_nTool == TOOL_BLANK_SCREEN) {
        m_nTool = m_nPreviousTool;
        RedrawTool();
    } else {
        // Noted before the blank is selected, or the way back would lead to the blank itself.
        m_nPreviousTool = m_nTool;
        SelectBlankScreen();
    }
}

// Only screen mode treats a second press as off; on the whiteboard the curtain is selected again.
void CDlgTeach::CurtainCommand() {
    if (m_nMode == MODE_OFF) {
        EnterScreenMode();
    } else if (m_nMode == MODE_SCREEN && m_nTool == TOOL_CURTAIN) {
        TurnOff();
        return;
    }
    SelectCurtain();
    m_nPreviousTool = TOOL_CURTAIN;
}

void CDlgTeach::WhiteboardCommand() {
    if (m_nMode == MODE_WHITEBOARD) {
        TurnOff();
        return;
    }
    // Chosen before the mode is entered, so the whiteboard opens with the colour pencil whatever
    // tool was in use.
    m_nTool = TOOL_COLOR_PENCIL;
    EnterWhiteboardMode();
}

// The laser lies over the current tool and leaves m_nTool alone, so switching it off gives that
// tool back. The mode stays on too, even if the laser was what entered it.
void CDlgTeach::LaserCommand() {
    if (m_laser.IsOn()) {
        m_laser.SetOn(false);
    } else {
        if (m_nMode == MODE_OFF)
            EnterScreenMode();
        // A stroke under way ends here: the laser draws nothing.
        EndInk(m_inkMouse, GetTickCount());
        EndUndoStep();
        m_laser.SetOn(true);
    }
    UpdateCursor();
}

// Tells the caller whether the laser was on, so that a press of the tool beneath it is not
// mistaken for a second press. The cursor is left to the end of OnCommand.
bool CDlgTeach::LeaveLaser() {
    if (!m_laser.IsOn())
        return false;
    m_laser.SetOn(false);
    return true;
}

void CDlgTeach::VideoCommand() {
    // The answer may have come after the overlay was made (a portal that
    // the bus had to start).
    if (!m_bVideoDriverPresent)
        m_bVideoDriverPresent = m_host->VideoDriverPresent() ? 1 : 0;
    if (!m_bVideoDriverPresent)
        return;
    // The flag makes one command both start and stop, and the time display follows the recording.
    if (m_bRecording) {
        m_host->StopRecording();
        m_bRecording = 0;
        m_host->HideRecordingTime();
    } else {
        m_bRecording = 1;
        m_host->StartRecording();
        m_host->ShowRecordingTime();
    }
}

// Matches exact codes: only the capital letters listed here act, and others, small letters
// included, are ignored.
void CDlgTeach::OnOverlayLetter(QChar letter, int lParam) {
    const int code = letter.unicode();
    // Both values must be 18; the code alone falls to the default case and does nothing.
    if (code == 18 && lParam == 18) {
        m_host->RunControllerCommand(ID_APP_EXIT);
        return;
    }
    switch (code) {
    case 'A':
        OnCommand(ID_VIDEO);
        break;
    case 'D':
        // Called directly, as OnCommand has no case of its own for saving the picture.
        SavePicture();
        break;
    case 'E':
        OnCommand(ID_BLUE_PENCIL);
        break;
    case 'I':
        OnCommand(ID_BLANK_SCREEN);
        break;
    case 'O':
        OnCommand(ID_CURTAIN);
        break;
    case 'P':
        OnCommand(ID_TIME);
        break;
    case 'Q':
        OnCommand(ID_WHITEBOARD);
        break;
    case 'R':
        OnCommand(ID_COLOR_PENCIL);
        break;
    case 'S':
        OnCommand(ID_PARAMETER_SETTING);
        break;
    case 'T':
        OnCommand(ID_ERASER);
        break;
    case 'U':
        OnCommand(ID_FOCUS_LAMP);
        break;
    case 'W':
        OnCommand(ID_RED_PENCIL);
        break;
    case 'Y':
        OnCommand(ID_MAGNIFIER);
        break;
    default:
        break;
    }
}

void CDlgTeach::OnOverlayCommand(int number) {
    // Indexed by the overlay number, with a filler at 0. The assertion checks only the length, so
    // a new entry must also be put in the right place.
    static constexpr int kCommands[] = {
        0,         ID_WHITEBOARD, ID_RED_PENCIL,   ID_BLUE_PENCIL,      ID_COLOR_PENCIL,
        ID_ERASER, ID_MAGNIFIER,  ID_FOCUS_LAMP,   ID_BLANK_SCREEN,     ID_CURTAIN,
        ID_TIME,   ID_VIDEO,      ID_SAVE_PICTURE, ID_PARAMETER_SETTING};
    static_assert(std::size(kCommands) == OVERLAY_PARAMETER_SETTING + 1);
    // Only the low 16 bits count, read as a signed number: 0x10002 gives 2, and 0xFFFF gives -1.
    const int n = static_cast<std::int16_t>(number & 0xFFFF);
    if (n == OVERLAY_LASER) {
        LaserCommand();
        return;
    }
    if (n == OVERLAY_LIVE_INK || n == OVERLAY_LIVE_INK_STATE) {
        if (n == OVERLAY_LIVE_INK)
            LiveInkCommand();
        else
            LiveInkStateCommand();
        return;
    }
    // The shapes have a table of their own, counted from OVERLAY_LINE: the line is entry 0 and the
    // text entry 4. They are handled before the range check, which knows only the main table.
    if (n >= OVERLAY_LINE && n <= OVERLAY_TEXT) {
        static constexpr int kShapeCommands[] = {ID_LINE, ID_ARROW, ID_RECTANGLE, ID_ELLIPSE,
                                                 ID_TEXT};
        static_assert(std::size(kShapeCommands) == OVERLAY_TEXT - OVERLAY_LINE + 1);
        OnCommand(kShapeCommands[n - OVERLAY_LINE]);
        return;
    }
    // Keeps the index below within kCommands and refuses the filler as well as negative numbers.
    if (n < OVERLAY_WHITEBOARD || n > OVERLAY_PARAMETER_SETTING)
        return;
    if (n == OVERLAY_SAVE_PICTURE)
        SavePicture();
    else
        OnCommand(kCommands[n]);
}

// ---- receiver-link operations ---------------------------------------------

void CDlgTeach::SetPenColor(QRgb color) {
    m_nTool = TOOL_PEN;
    m_pen.color = color;
    DrawCanvasToWindow();
    UpdateCursor();
}

void CDlgTeach::OnHotKeyCode(int code) {
    // The action is in the low byte; higher bits are ignored here and in the page key test below.
    switch (code & 0xFF) {
    case ACTION_UP:
        SetPenColor(kRed);
        break;
    case ACTION_DOWN:
        SetPenColor(kGreen);
        break;
    case ACTION_LEFT:
        SetPenColor(kBlack);
        break;
    case ACTION_RIGHT:
        SetPenColor(kBlue);
        break;
    case ACTION_PAGE_UP:
    case ACTION_PAGE_DOWN: {
        // On the whiteboard these keys turn pages: the Page Up or Down key the
        // receiver sends with them reaches our window and does that.
        if (m_nMode == MODE_WHITEBOARD)
            break;
        const bool larger = (code & 0xFF) == ACTION_PAGE_UP;
        switch (m_nTool) {
        case TOOL_PEN:
        case TOOL_LINE:
        case TOOL_ARROW:
        case TOOL_RECTANGLE:
        case TOOL_ELLIPSE:
        case TOOL_TEXT: // the shapes and notes take the pen's width
            // Steps of 2 held between 0 and 14: 13 goes up to 14, and 1 goes down to 0.
            m_pen.width = larger ? std::min(m_pen.width + 2, 14) : std::max(m_pen.width - 2, 0);
            break;
        case TOOL_COLOR_PENCIL:
            // The colour pencil has a narrower range, 12 to 20, so 20 stays 20 and 13 goes down to
            // 12.
            m_colorPencil.SetMaxWidth(larger ? std::min(m_colorPencil.MaxWidth() + 2, 20)
                                             : std::max(m_colorPencil.MaxWidth() - 2, 12));
            break;
        case TOOL_ERASER:
            m_pen.eraserSize =
                larger ? std::min(m_pen.eraserSize + 1, 3) : std::max(m_pen.eraserSize - 1, 1);
            // The eraser is selected again after each press, since its size, 1 to 3, has been set
            // anew.
            SelectEraser();
            break;
        case TOOL_MAGNIFIER:
            m_magnifier.Scale(larger);
            m_magnifier.Draw();
            break;
        case TOOL_FOCUS_LAMP:
            m_focusLamp.Grow(larger);
            break;
        default:
            break;
        }
        break;
    }
    default:
        break;
    }
}

void CDlgTeach::ToggleActive() {
    if (m_nMode == MODE_LIVE_INK) {
        LiveInkStateCommand(); // the overlay key points through the ink and back
        return;
    }
    if (m_bActive) {
        TurnOff();
        return;
    }
    // Set before the command runs. The colour pencil may still be the tool from last time, but
    // StartPenCommand tests for the off mode first, so this enters screen mode instead of turning
    // off.
    m_bActive = 1;
    OnCommand(ID_COLOR_PENCIL);
    BringToFront();
}

// Safe to repeat, unlike ToggleActive: a visible overlay is left alone, and one that is active but
// hidden is shown again without a change of tool or mode.
void CDlgTeach::Show() {
    if (isVisible())
        return;
    if (!IsActive()) {
        ToggleActive(); // on in screen mode with the colour pencil
        return;
    }
    ShowOverlay(true);
    BringToFront();
}

void CDlgTeach::ClearDrawing() {
    if (!HasImages())
        return; // off: nothing drawn, nothing to clear
    EndStrokeLayer();
    // A clear is a step of its own, apart from any stroke still going on.
    EndUndoStep();
    // Must come before the painting, while the canvas still holds the old pixels; the rectangle
    // covers the whole canvas because all of it is replaced.
    NoteCanvasChange(QRect(0, 0, m_nWidth, m_nHeight));
    {
        QPainter p(&m_canvas);
        // Source mode copies the background over the canvas, transparency included, where the
        // default mode would let old strokes show through transparent parts.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(0, 0, m_background);
    }
    // Closes the clear as a finished step, so the next stroke does not join it.
    EndUndoStep();
    RedrawTool();
}

void CDlgTeach::ShowMessage(const QString& title, const QString& text, const QString& footer,
                            int timeoutMs) {
    // Without a message window the text is dropped silently.
    if (m_wndMsg)
        m_wndMsg->Show(title, text, footer, timeoutMs);
}

int CDlgTeach::CanSavePicture() const {
    return m_bActive && !isMinimized() ? 1 : 0;
}

// ---- the tablet's task-switch key -----------------------------------------

void CDlgTeach::ArmTaskSwitch(int character) {
    if (character != '!')
        return;
    m_bTaskSwitchPending = 1;
    if (!m_bTaskSwitchRunning) {
        m_bTaskSwitchRunning = 1;
        m_taskSwitchTimer.start();
    }
}

void CDlgTeach::OnTimer(int id) {
    if (id != kTaskSwitchTimerId)
        return;
    // The tick count survives restarts of the timer.
    if (++m_nTaskSwitchTicks < 10) {
        m_bTaskSwitchPending = 0;
        return;
    }
    m_nTaskSwitchTicks = 0;
    IInputInjector& injector = Injector();
    if (m_bTaskSwitchPending) {
        // Alt goes down and stays down while Tab is tapped, so the task switcher remains open and
        // each further round with the key held moves on by one window.
        injector.SendInput(InputRecord::Key(VK_MENU, 0, GetTickCount()));
        Sleep(2);
        injector.SendInput(InputRecord::Key(VK_TAB, 0, GetTickCount()));
        Sleep(2);
        injector.SendInput(InputRecord::Key(VK_TAB, KEYEVENTF_KEYUP, GetTickCount()));
    } else {
        m_taskSwitchTimer.stop();
        m_bTaskSwitchRunning = 0;
        // No '!' came in time, so the key counts as released: letting go of Alt makes the switcher
        // take the chosen window. The timer rests until the next '!' arms it.
        injector.SendInput(InputRecord::Key(VK_MENU, KEYEVENTF_KEYUP, GetTickCount()));
    }
}

} // namespace pavix::overlay
