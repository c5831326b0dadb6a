#pragma once
// The overlay as the rest of the program reaches it: the controller (menu
// commands, letters and numbers from other programs, messages) and the
// report dispatcher (the tablet's hot keys and hot strip). CDlgTeach
// implements it on the UI thread. The dispatcher runs on the reading thread
// and is given an implementation that queues each call to the UI thread:
// that is why every call but the two flag reads returns nothing.
//
// Header only, without Qt Widgets: the receiver library includes it and links
// no overlay code for it.
#include <QChar>
#include <QString>

namespace pavix::overlay {

// The numbered overlay commands other programs send through the command
// socket and the touch pad's hot strip taps: the values never change.
enum OverlayNumber : int {
    OVERLAY_WHITEBOARD = 1,
    OVERLAY_RED_PENCIL = 2,
    OVERLAY_BLUE_PENCIL = 3,
    OVERLAY_COLOR_PENCIL = 4,
    OVERLAY_ERASER = 5,
    OVERLAY_MAGNIFIER = 6,
    OVERLAY_FOCUS_LAMP = 7,
    OVERLAY_BLANK_SCREEN = 8,
    OVERLAY_CURTAIN = 9,
    OVERLAY_TIME = 10,
    OVERLAY_VIDEO = 11,
    OVERLAY_SAVE_PICTURE = 12,
    OVERLAY_PARAMETER_SETTING = 13,
    // Live ink on and off, and its drawing and pointing states.
    OVERLAY_LIVE_INK = 14,
    OVERLAY_LIVE_INK_STATE = 15,
    // Toggles the laser pointer in any mode.
    OVERLAY_LASER = 16,
    // The shape tools and the text note.
    OVERLAY_LINE = 17,
    OVERLAY_ARROW = 18,
    OVERLAY_RECTANGLE = 19,
    OVERLAY_ELLIPSE = 20,
    OVERLAY_TEXT = 21,
};

class IOverlay {
  public:
    virtual ~IOverlay() = default;

    // Flags any thread may read.
    virtual int IsInitialised() const = 0;
    virtual int IsActive() const = 0;

    // The tablet's hot keys (code: a HotKeyAction).
    virtual void OnHotKeyCode(int code) = 0;
    virtual void ToggleActive() = 0;
    virtual void ClearDrawing() = 0;
    virtual void ArmTaskSwitch(int character) = 0;

    // Letters and numbered commands (OverlayNumber): from other programs, and
    // numbers from the touch pad's hot strip. Letter 18 with lParam 18 is Exit.
    virtual void OnOverlayLetter(QChar letter, int lParam = 0) = 0;
    virtual void OnOverlayCommand(int number) = 0;

    // The timed message window.
    virtual void ShowMessage(const QString& title, const QString& text, const QString& footer,
                             int timeoutMs) = 0;

    // Brings the overlay up unless it is on the screen already: in screen
    // mode when it is off, else shown again and raised.
    virtual void Show() = 0;
    // Hides the window and keeps the mode (the HideTool setting).
    virtual void Hide() = 0;

    // Writes the whiteboard's pages into one PDF at path: empty when done,
    // else why. An overlay without pages says so.
    virtual QString SavePagesPdf(const QString& path) {
        (void)path;
        return QStringLiteral("this overlay keeps no whiteboard pages");
    }
};

} // namespace pavix::overlay
