/*
 * Turns clicks on a strip of picture buttons into calls on one overlay, and shows that overlay's
 * state back. OnButton passes a click on, then Refresh reads the overlay again for the enabled
 * flags and the page counter; the overlay's BoardChanged signal leads to the same Refresh.
 * Geometry takes its own path: Place works out the room, Arrange lays the items out in it, and
 * painting uses the resulting layout. The overlay is held through a guarded pointer that the
 * handlers test before use.
 */
#include "overlay/CBoardStrip.h"

#include "overlay/CDlgTeach.h"
#include "overlay/OverlayDefs.h"
#include "overlay/ToolBarSkin.h"
#include "platform/SessionKind.h"
#include "platform/StringTable.h"
#include "platform/TaskbarState.h"
#include "platform/WindowStacking.h"
#include "widgets/CPictureButton.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>

namespace pavix::overlay {

namespace {

// Top to bottom; the counter stands between the page buttons.
constexpr StripButtonSpec kStripButtons[] = {
    {ID_UNDO, IDB_UNDO_HOVER, IDB_UNDO_NORMAL, IDS_TIP_UNDO},
    {ID_REDO, IDB_REDO_HOVER, IDB_REDO_NORMAL, IDS_TIP_REDO},
    {ID_CLEAR, IDB_CLEAR_HOVER, IDB_CLEAR_NORMAL, IDS_TIP_CLEAR},
    {ID_PREVIOUS_PAGE, IDB_PREVIOUS_PAGE_HOVER, IDB_PREVIOUS_PAGE_NORMAL, IDS_TIP_PREVIOUS_PAGE},
    {ID_NEXT_PAGE, IDB_NEXT_PAGE_HOVER, IDB_NEXT_PAGE_NORMAL, IDS_TIP_NEXT_PAGE},
    {ID_LASER, IDB_LASER_HOVER, IDB_LASER_NORMAL, IDS_TIP_LASER},
    {ID_LIVE_INK, IDB_LIVE_INK_HOVER, IDB_LIVE_INK_NORMAL, IDS_TIP_LIVE_INK},
    {ID_SHAPES, IDB_SHAPES_HOVER, IDB_SHAPES_NORMAL, IDS_TIP_SHAPES},
};

// The shapes menu, top to bottom.
constexpr struct {
    // The id goes to the overlay as a command when the item is chosen, while tool is only compared
    // with the overlay's current tool to set the check mark.
    int id;
    int tool;
    unsigned text;
} kShapeItems[] = {
    {ID_LINE, TOOL_LINE, IDS_MENU_LINE},
    {ID_ARROW, TOOL_ARROW, IDS_MENU_ARROW},
    {ID_RECTANGLE, TOOL_RECTANGLE, IDS_MENU_RECTANGLE},
    {ID_ELLIPSE, TOOL_ELLIPSE, IDS_MENU_ELLIPSE},
    {ID_TEXT, TOOL_TEXT, IDS_MENU_TEXT},
};

// Every id here except the counter's must also stand in kStripButtons: Arrange looks the buttons
// up with at(), which throws for an id that has none.
const std::vector<int>& StripOrder() {
    static const std::vector<int> order = {ID_UNDO,          ID_REDO,         ID_CLEAR,
                                           ID_PREVIOUS_PAGE, ID_PAGE_COUNTER, ID_NEXT_PAGE,
                                           ID_LASER,         ID_LIVE_INK,     ID_SHAPES};
    return order;
}

} // namespace

CBoardStrip::CBoardStrip(QWidget* parent) : QWidget(parent, FloatingWindowFlags()) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_buttons = MakeStripButtons(this, kStripButtons, [this](int id) { OnButton(id); });
    CPictureButton* liveInk = m_buttons.at(ID_LIVE_INK);
    liveInk->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(liveInk, &QWidget::customContextMenuRequested, this, [this] { OnLiveInkRightClick(); });
    m_pCounter = new QLabel(this);
    m_pCounter->setObjectName(QString::number(ID_PAGE_COUNTER));
    m_pCounter->setAlignment(Qt::AlignCenter);
    m_pCounter->setToolTip(LoadString(IDS_TIP_PAGE_COUNTER));
    m_pCounter->setStyleSheet(QStringLiteral("color: #e4ecf4; font-weight: bold;"));
    // Both calls need the buttons and the counter to exist. The room is still empty and no overlay
    // is set, so this gives a first layout with every button disabled, until Place and SetOverlay
    // are called.
    Arrange();
    Refresh();
}

CBoardStrip::~CBoardStrip() = default;

CPictureButton* CBoardStrip::Button(int id) const {
    const auto it = m_buttons.find(id);
    return it == m_buttons.end() ? nullptr : it->second;
}

QString CBoardStrip::CounterText() const {
    return m_pCounter->text();
}

void CBoardStrip::SetOverlay(CDlgTeach* overlay) {
    // Without this the former overlay would go on refreshing the strip. On the first call the
    // connection is still empty and disconnecting it does nothing.
    disconnect(m_boardChanged);
    m_pOverlay = overlay;
    if (overlay)
        m_boardChanged = connect(overlay, &CDlgTeach::BoardChanged, this, &CBoardStrip::Refresh);
    Refresh();
}

void CBoardStrip::Place(const QRect& workArea, const QRect& toolBar) {
    m_toolBar = toolBar;
    // The room left of the tool bar, from the work area's top: the layout
    // puts the strip's top the tool bar's offset below it, level with the bar.
    m_room = workArea.isEmpty()
                 ? QRect()
                 : QRect(workArea.left(), toolBar.top() - kToolBarTopOffset,
                         std::max(1, toolBar.left() - workArea.left()),
                         workArea.bottom() + 1 - (toolBar.top() - kToolBarTopOffset));
    Arrange();
    // Only after Arrange, which computes the frame that the position is taken from.
    move(m_layout.frame.topLeft());
}

void CBoardStrip::Arrange() {
    m_layout = LayOutToolBar(m_room, StripOrder(), 0);
    for (const ToolBarSlot& slot : m_layout.items) {
        QWidget* item =
            slot.id == ID_PAGE_COUNTER ? static_cast<QWidget*>(m_pCounter) : m_buttons.at(slot.id);
        item->setGeometry(slot.rect);
    }
    QFont font = m_pCounter->font();
    // The size follows the layout's scale but stops at 6 pixels: scale 1 gives 15, 0.5 gives 7
    // (7.5 cut down), and 0.3 would give 4 and is raised to 6.
    font.setPixelSize(std::max(6, int(15 * m_layout.scale)));
    m_pCounter->setFont(font);
    resize(m_layout.size);
    setMask(QRegion(0, 0, m_layout.size.width(), m_layout.size.height()));
    update();
}

// Tolerates a missing overlay: the tests short-circuit, every button is disabled and the counter
// goes blank. The page buttons and the counter work in whiteboard mode only.
void CBoardStrip::Refresh() {
    CDlgTeach* overlay = m_pOverlay;
    const bool whiteboard = overlay && overlay->Mode() == MODE_WHITEBOARD;
    const bool drawing = overlay && overlay->HasImages();
    m_buttons.at(ID_UNDO)->setEnabled(overlay && overlay->CanUndo());
    m_buttons.at(ID_REDO)->setEnabled(overlay && overlay->CanRedo());
    m_buttons.at(ID_CLEAR)->setEnabled(drawing);
    m_buttons.at(ID_PREVIOUS_PAGE)->setEnabled(whiteboard && overlay->Pages().Current() > 0);
    // The last page turns to a new blank one, up to the whiteboard's limit.
    m_buttons.at(ID_NEXT_PAGE)
        ->setEnabled(whiteboard && (overlay->Pages().Current() + 1 < overlay->Pages().Count() ||
                                    overlay->Pages().Count() < CWhiteboardPages::kMaxPages));
    m_buttons.at(ID_LASER)->setEnabled(overlay != nullptr);
    m_buttons.at(ID_LIVE_INK)->setEnabled(overlay != nullptr);
    m_buttons.at(ID_SHAPES)->setEnabled(overlay != nullptr);
    // Current() counts from 0 and people count from 1, so the first of three pages fills in 1 and
    // 3.
    m_pCounter->setText(whiteboard ? LoadString(IDS_PAGE_COUNTER)
                                         .arg(overlay->Pages().Current() + 1)
                                         .arg(overlay->Pages().Count())
                                   : QString());
}

void CBoardStrip::OnButton(int id) {
    CDlgTeach* overlay = m_pOverlay;
    if (!overlay)
        return;
    switch (id) {
    case ID_UNDO:
        overlay->Undo();
        break;
    case ID_REDO:
        overlay->Redo();
        break;
    case ID_CLEAR:
        overlay->ClearDrawing();
        break;
    case ID_PREVIOUS_PAGE:
        overlay->PreviousPage();
        break;
    case ID_NEXT_PAGE:
        overlay->NextPage();
        break;
    case ID_LASER:
        overlay->OnOverlayCommand(kOverlayLaser);
        emit OverlayCommandSent(kOverlayLaser);
        break;
    case ID_LIVE_INK:
        overlay->LiveInkButton();
        break;
    case ID_SHAPES:
        ShowShapesMenu();
        return; // the choice comes later, from the menu
    default:
        return;
    }
    Refresh();
    // The guarded member is tested again instead of the local pointer, which would dangle if the
    // command had led to the overlay's deletion.
    if (m_pOverlay && m_pOverlay->isVisible())
        m_pOverlay->BringToFront();
}

void CBoardStrip::OnLiveInkRightClick() {
    CDlgTeach* overlay = m_pOverlay;
    // Outside live ink a right click does nothing, so it can't start the mode by accident.
    if (!overlay || overlay->Mode() != MODE_LIVE_INK)
        return;
    overlay->LiveInkCommand();
    Refresh();
}

void CBoardStrip::ShowShapesMenu() {
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("shapes"));
    const int tool = m_pOverlay ? m_pOverlay->Tool() : 0;
    // With the mode off no item is checked, even though the overlay still reports a tool.
    const bool on = m_pOverlay && m_pOverlay->Mode() != MODE_OFF;
    for (const auto& item : kShapeItems) {
        QAction* action = menu->addAction(LoadString(item.text));
        action->setCheckable(true);
        action->setChecked(on && tool == item.tool);
        action->setData(item.id);
    }
    // Opened without waiting: the choice arrives as a signal.
    connect(menu, &QMenu::triggered, this, [this](QAction* chosen) {
        if (!m_pOverlay)
            return;
        m_pOverlay->OnCommand(chosen->data().toInt());
        Refresh();
        if (m_pOverlay && m_pOverlay->isVisible())
            m_pOverlay->BringToFront();
    });
    // Deletion waits for the event loop, so a choice made as the menu closes is still delivered.
    // Without it each opening would leave one more menu owned by the strip.
    connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
    // Beside the button, on the side away from the tool bar.
    const CPictureButton* button = m_buttons.at(ID_SHAPES);
    // Subtracting the menu's width puts its right edge at the button's left: a button at x 1700
    // and a menu 120 wide open it at 1580.
    menu->popup(button->mapToGlobal(QPoint(0, 0)) - QPoint(menu->sizeHint().width(), 0));
}

void CBoardStrip::paintEvent(QPaintEvent*) {
    PaintStrip(*this, m_skin.Get(size(), m_layout, devicePixelRatioF()));
}

void CBoardStrip::keyPressEvent(QKeyEvent* event) {
    // Like the tool bar: nothing closes the strip.
    if (IsCloseKey(*event)) {
        // Accepting the key ends its journey here, so it doesn't travel on to a parent widget.
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CBoardStrip::closeEvent(QCloseEvent* event) {
    event->ignore();
}

void CBoardStrip::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    SetSkipTaskbar(this); // as the tool bar beside it
}

} // namespace pavix::overlay
