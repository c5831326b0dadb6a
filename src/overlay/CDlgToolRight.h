#pragma once
// The tool bar: a narrow always-on-top strip of picture buttons docked to the
// right edge of the work area. Each button runs one overlay command and then
// brings the overlay to the front. It has no close button and lives until the
// program ends.
#include "overlay/ToolBarLayout.h"
#include "overlay/ToolBarSkin.h"
#include "platform/Tick.h"

#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>

namespace pavix {
class CPictureButton;
}

namespace pavix::overlay {

class CBoardStrip;
class CDlgTeach;

// The bar's pictures by bitmap id (also their names in toolbar.qrc): each
// button's look while the mouse is over it and otherwise.
enum ToolBarPicture : int {
    IDB_RED_PENCIL_NORMAL = 232,
    IDB_RED_PENCIL_HOVER = 233,
    IDB_MAGNIFIER_HOVER = 234,
    IDB_PARAMETER_SETTING_NORMAL = 235,
    IDB_PARAMETER_SETTING_HOVER = 236,
    IDB_COLOR_PENCIL_NORMAL = 237,
    IDB_COLOR_PENCIL_HOVER = 238,
    IDB_BLUE_PENCIL_NORMAL = 239,
    IDB_BLUE_PENCIL_HOVER = 240,
    IDB_FOCUS_LAMP_NORMAL = 241,
    IDB_FOCUS_LAMP_HOVER = 242,
    IDB_MAGNIFIER_NORMAL = 243,
    IDB_ERASER_HOVER = 244,
    IDB_ERASER_NORMAL = 245,
    IDB_RECORDING_NORMAL = 288, // the Video button while a recording runs
    IDB_VIDEO_HOVER = 292,
    IDB_VIDEO_NORMAL = 293,
    IDB_RECORDING_HOVER = 294,
    IDB_TOOL_BAR = kToolBarSkinId, // the strip itself, 54 x 738
    IDB_BLANK_SCREEN_HOVER = 366,
    IDB_BLANK_SCREEN_NORMAL = 368,
    IDB_CURTAIN_NORMAL = 370,
    IDB_CURTAIN_HOVER = 371,
    IDB_WHITEBOARD_NORMAL = 384,
    IDB_WHITEBOARD_HOVER = 385,
    IDB_SAVE_PICTURE_HOVER = 387,
    IDB_SAVE_PICTURE_NORMAL = 388,
    IDB_CLOCK_HOVER = 435,
    IDB_CLOCK_NORMAL = 436,
    IDB_TABLET = 605, // the static picture in the Video button's place
};

struct ToolBarHooks {
    // Can this system mirror the screen? Then the bar has a Video button;
    // otherwise (and while unset) it shows the static picture instead.
    std::function<bool()> videoButtonPresent;
};

class CDlgToolRight : public QWidget {
    Q_OBJECT
  public:
    explicit CDlgToolRight(QWidget* parent = nullptr);
    ~CDlgToolRight() override;

    // Lays the lower buttons out again for the answer of videoButtonPresent.
    void SetHooks(ToolBarHooks hooks);
    // videoButtonPresent has a new answer: the lower buttons are laid out again.
    void VideoButtonChanged();
    // The overlay the buttons drive; without one every button does nothing.
    void SetOverlay(CDlgTeach* overlay);
    CDlgTeach* Overlay() const { return m_pOverlay; }

    // The bar's right edge goes on the work area's right edge and its top 26
    // pixels below the work area's top; where the strip is too tall for the
    // rest of the work area it shrinks or folds (ToolBarLayout). Called again
    // whenever the work area changes.
    void Place(const QRect& workArea);
    // Sizes, shapes and places the bar from the skin, then shows it, or
    // hides it while the HideTool setting is on.
    void ApplySkin(bool hideTool);
    const ToolBarLayout& Layout() const { return m_layout; }
    bool SkinApplied() const { return m_bSkinApplied; }

    // The Video button's look for a recording started or ended elsewhere
    // (letter A, OVERLAY_VIDEO, another program's ID_START_RECORDING /
    // ID_STOP_RECORDING).
    void ShowRecording(bool recording);

    // What a click on the button with this command id does.
    void OnButton(int id);

    // For the app and tests.
    CPictureButton* Button(int id) const;
    CPictureButton* StaticPicture() const { return m_pStatic; }
    // The board strip that stands left of the bar and shows and hides with it.
    CBoardStrip* Strip() const { return m_pStrip; }
    bool HasVideoButton() const { return m_bVideoButton; }

    // Shown, the bar goes to the screen before the strip follows it.
    void setVisible(bool visible) override;

    // The static picture's control id, also its object name.
    static constexpr int IDC_STATIC_PICTURE = 1159;
    static constexpr int kTopOffset = kToolBarTopOffset;
    static constexpr unsigned kWhiteboardGapMs = 900;

  protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void Arrange();
    void UpdateVideoLook();
    void BringOverlayToFront();
    const QPixmap& Skin();

    ToolBarHooks m_hooks;
    QPointer<CDlgTeach> m_pOverlay;
    std::map<int, CPictureButton*> m_buttons;
    CPictureButton* m_pStatic = nullptr;
    CBoardStrip* m_pStrip = nullptr; // a window of its own, owned by the bar
    bool m_bVideoButton = false;

    QRect m_workArea;
    ToolBarLayout m_layout;
    bool m_bSkinApplied = false;
    ToolBarSkinCache m_skin;

    bool m_bWhiteboardPressed = false; // the first press is always taken
    Tick m_dwLastWhiteboard = 0;
};

} // namespace pavix::overlay
