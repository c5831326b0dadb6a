#pragma once
// The board strip: a second strip of picture buttons beside the tool bar, in
// its look and by its fitting rules, for undo, redo, clear, the whiteboard's
// pages with their "n / m" counter, the laser pointer, live ink, and the
// shapes and text note (one button with a menu). A button is disabled while
// there is nothing for it to do.
#include "overlay/ToolBarLayout.h"
#include "overlay/ToolBarSkin.h"

#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <map>

class QLabel;

namespace pavix {
class CPictureButton;
}

namespace pavix::overlay {

class CDlgTeach;

// The strip's pictures by bitmap id (also their names in toolbar.qrc).
enum BoardStripPicture : int {
    IDB_UNDO_NORMAL = 900,
    IDB_UNDO_HOVER = 901,
    IDB_REDO_NORMAL = 902,
    IDB_REDO_HOVER = 903,
    IDB_CLEAR_NORMAL = 904,
    IDB_CLEAR_HOVER = 905,
    IDB_PREVIOUS_PAGE_NORMAL = 906,
    IDB_PREVIOUS_PAGE_HOVER = 907,
    IDB_NEXT_PAGE_NORMAL = 908,
    IDB_NEXT_PAGE_HOVER = 909,
    IDB_LASER_NORMAL = 910,
    IDB_LASER_HOVER = 911,
    IDB_LIVE_INK_NORMAL = 912,
    IDB_LIVE_INK_HOVER = 913,
    IDB_SHAPES_NORMAL = 920,
    IDB_SHAPES_HOVER = 921,
};

// The overlay command the laser button sends.
inline constexpr int kOverlayLaser = 16;

class CBoardStrip : public QWidget {
    Q_OBJECT
  public:
    explicit CBoardStrip(QWidget* parent = nullptr);
    ~CBoardStrip() override;

    void SetOverlay(CDlgTeach* overlay);
    // Docks the strip to the left of the tool bar (toolBar: its frame on the
    // screen), its top on the tool bar's; it shrinks and folds by the tool
    // bar's rules in the room left of it.
    void Place(const QRect& workArea, const QRect& toolBar);
    const ToolBarLayout& Layout() const { return m_layout; }

    void OnButton(int id);
    // The live-ink button's right click: live ink ends.
    void OnLiveInkRightClick();
    // The buttons' enabled states and the counter, from the overlay.
    void Refresh();

    CPictureButton* Button(int id) const;
    QString CounterText() const;

  signals:
    // An overlay command the strip sent (the laser's).
    void OverlayCommandSent(int number);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void Arrange();
    // The shapes button's menu: the shape tools and the note, the current one checked.
    void ShowShapesMenu();

    QPointer<CDlgTeach> m_pOverlay;
    QMetaObject::Connection m_boardChanged;
    std::map<int, CPictureButton*> m_buttons;
    QLabel* m_pCounter = nullptr;

    QRect m_room;
    QRect m_toolBar;
    ToolBarLayout m_layout;
    ToolBarSkinCache m_skin;
};

} // namespace pavix::overlay
