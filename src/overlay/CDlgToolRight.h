#pragma once
// The tool bar: a narrow always-on-top strip of picture buttons docked to the
// right edge of the work area. Each button runs one overlay command and then
// brings the overlay to the front. It has no close button and lives until the
// program ends.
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

class CDlgTeach;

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
    // The overlay the buttons drive; without one every button does nothing.
    void SetOverlay(CDlgTeach* overlay);
    CDlgTeach* Overlay() const { return m_pOverlay; }

    // workAreaRight is the work area's exclusive right edge (left + width);
    // the bar's right edge goes there and its top 26 pixels below workAreaTop.
    void Place(int workAreaRight, int workAreaTop);
    // Takes the skin's size, shapes and places the bar, then shows it, or
    // hides it while the HideTool setting is on.
    void ApplySkin(bool hideTool);
    bool SkinApplied() const { return m_bSkinApplied; }

    // The Video button's look for a recording started or ended elsewhere
    // (letter A, command 11, another program's 32783/32785).
    void ShowRecording(bool recording);

    // What a click on the button with this command id does.
    void OnButton(int id);

    // For the app and tests.
    CPictureButton* Button(int id) const;
    CPictureButton* StaticPicture() const { return m_pStatic; }
    bool HasVideoButton() const { return m_bVideoButton; }

    static constexpr int kSkinId = 343;
    static constexpr int kTopOffset = 26;
    static constexpr unsigned kWhiteboardGapMs = 900;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void LayOutLower();
    void UpdateVideoLook();
    void BringOverlayToFront();
    const QPixmap& Skin();

    ToolBarHooks m_hooks;
    QPointer<CDlgTeach> m_pOverlay;
    std::map<int, CPictureButton*> m_buttons;
    CPictureButton* m_pStatic = nullptr;
    bool m_bVideoButton = false;

    int m_nRight = 0;
    int m_nTop = 0;
    bool m_bSkinApplied = false;
    QPixmap m_skin;
    qreal m_skinDpr = 0;

    bool m_bWhiteboardPressed = false; // the first press is always taken
    Tick m_dwLastWhiteboard = 0;
};

} // namespace pavix::overlay
