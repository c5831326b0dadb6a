#include "overlay/CDlgToolRight.h"

#include "overlay/CBoardStrip.h"
#include "overlay/CDlgTeach.h"
#include "overlay/OverlayDefs.h"
#include "overlay/OverlayLog.h"
#include "overlay/ToolBarSkin.h"
#include "platform/SessionKind.h"
#include "platform/TaskbarState.h"
#include "platform/WindowStacking.h"
#include "widgets/CPictureButton.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QPainter>

// Resources of a static library must be registered by hand.
static void InitToolbarResources() {
    // Q_INIT_RESOURCE declares a function at global scope, so this helper has to stay outside the
    // namespace.
    Q_INIT_RESOURCE(toolbar);
}

namespace pavix::overlay {

namespace {

// Top to bottom (ToolBarLayout places them); Video is shown only where the
// screen can be recorded, the static picture otherwise after Parameter.
constexpr StripButtonSpec kButtons[] = {
    {ID_WHITEBOARD, IDB_WHITEBOARD_HOVER, IDB_WHITEBOARD_NORMAL, IDS_TIP_WHITEBOARD},
    {ID_RED_PENCIL, IDB_RED_PENCIL_HOVER, IDB_RED_PENCIL_NORMAL, IDS_TIP_RED_PENCIL},
    {ID_BLUE_PENCIL, IDB_BLUE_PENCIL_HOVER, IDB_BLUE_PENCIL_NORMAL, IDS_TIP_BLUE_PENCIL},
    {ID_COLOR_PENCIL, IDB_COLOR_PENCIL_HOVER, IDB_COLOR_PENCIL_NORMAL, IDS_TIP_COLOR_PENCIL},
    {ID_ERASER, IDB_ERASER_HOVER, IDB_ERASER_NORMAL, IDS_TIP_ERASER},
    {ID_MAGNIFIER, IDB_MAGNIFIER_HOVER, IDB_MAGNIFIER_NORMAL, IDS_TIP_MAGNIFIER},
    {ID_FOCUS_LAMP, IDB_FOCUS_LAMP_HOVER, IDB_FOCUS_LAMP_NORMAL, IDS_TIP_FOCUS_LAMP},
    {ID_BLANK_SCREEN, IDB_BLANK_SCREEN_HOVER, IDB_BLANK_SCREEN_NORMAL, IDS_TIP_BLANK_SCREEN},
    {ID_CURTAIN, IDB_CURTAIN_HOVER, IDB_CURTAIN_NORMAL, IDS_TIP_CURTAIN},
    {ID_TIME, IDB_CLOCK_HOVER, IDB_CLOCK_NORMAL, IDS_TIP_CLOCK},
    {ID_VIDEO, IDB_VIDEO_HOVER, IDB_VIDEO_NORMAL, IDS_TIP_START_VIDEO},
    {ID_SAVE_PICTURE, IDB_SAVE_PICTURE_HOVER, IDB_SAVE_PICTURE_NORMAL, IDS_TIP_SAVE_PICTURE},
    {ID_PARAMETER_SETTING, IDB_PARAMETER_SETTING_HOVER, IDB_PARAMETER_SETTING_NORMAL,
     IDS_TIP_PARAMETER_SETTING},
};

} // namespace

CDlgToolRight::CDlgToolRight(QWidget* parent) : QWidget(parent, FloatingWindowFlags()) {
    static const bool registered = (InitToolbarResources(), true);
    (void)registered;
    setAttribute(Qt::WA_OpaquePaintEvent);

    m_buttons = MakeStripButtons(this, kButtons, [this](int id) { OnButton(id); });
    m_pStatic = new CPictureButton(this);
    m_pStatic->setObjectName(QString::number(IDC_STATIC_PICTURE));
    m_pStatic->SetPictures(IDB_TABLET, IDB_TABLET);
    // A picture, not a control: double clicks on it belong to the strip.
    m_pStatic->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_pStatic->setEnabled(false);
    m_pStrip = new CBoardStrip(this);
    Arrange();
}

CDlgToolRight::~CDlgToolRight() = default;

void CDlgToolRight::SetHooks(ToolBarHooks hooks) {
    m_hooks = std::move(hooks);
    Arrange();
}

void CDlgToolRight::VideoButtonChanged() {
    Arrange();
}

void CDlgToolRight::Arrange() {
    m_bVideoButton = m_hooks.videoButtonPresent && m_hooks.videoButtonPresent();
    std::vector<int> shown;
    for (const StripButtonSpec& spec : kButtons)
        if (spec.id != ID_VIDEO || m_bVideoButton)
            shown.push_back(spec.id);
    m_layout = LayOutToolBar(m_workArea, shown, m_bVideoButton ? 0 : IDC_STATIC_PICTURE);
    for (const ToolBarSlot& slot : m_layout.items) {
        CPictureButton* item = slot.id == IDC_STATIC_PICTURE ? m_pStatic : m_buttons.at(slot.id);
        item->setGeometry(slot.rect);
        item->show();
    }
    m_buttons.at(ID_VIDEO)->setVisible(m_bVideoButton);
    m_pStatic->setVisible(!m_bVideoButton);
    resize(m_layout.size);
    if (m_bSkinApplied) {
        setMask(QRegion(0, 0, m_layout.size.width(), m_layout.size.height()));
        move(m_layout.frame.topLeft());
    }
    m_pStrip->Place(m_workArea, m_layout.frame);
    update();
}

void CDlgToolRight::SetOverlay(CDlgTeach* overlay) {
    m_pOverlay = overlay;
    m_pStrip->SetOverlay(overlay);
    UpdateVideoLook();
}

CPictureButton* CDlgToolRight::Button(int id) const {
    const auto it = m_buttons.find(id);
    return it == m_buttons.end() ? nullptr : it->second;
}

void CDlgToolRight::Place(const QRect& workArea) {
    m_workArea = workArea;
    Arrange();
    move(m_layout.frame.topLeft());
}

const QPixmap& CDlgToolRight::Skin() {
    const QPixmap& skin = m_skin.Get(size(), m_layout, devicePixelRatioF());
    if (skin.isNull()) {
        // Told once: the plain background stands in on every paint.
        static const bool told = (WarnPictureMissing(IDB_TOOL_BAR, "the tool bar's skin"), true);
        (void)told;
    }
    return skin;
}

void CDlgToolRight::ApplySkin(bool hideTool) {
    m_bSkinApplied = true;
    Arrange();
    if (hideTool)
        hide();
    else
        show();
}

void CDlgToolRight::setVisible(bool visible) {
    QWidget::setVisible(visible);
    // After the bar's own map: a start waits for the bar, not for the strip.
    if (visible && isVisible())
        m_pStrip->show();
}

void CDlgToolRight::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    SetSkipTaskbar(this); // a tool window alone is listed by some task bars
    // A bar the window manager brings back brings its strip back too.
    if (event->spontaneous())
        m_pStrip->show();
}

void CDlgToolRight::paintEvent(QPaintEvent*) {
    PaintStrip(*this, Skin());
}

// SavePicture is called directly; the other buttons go through OnCommand. Leaving the switch with
// break leads to the overlay being raised, while return skips that.
void CDlgToolRight::OnButton(int id) {
    CDlgTeach* overlay = m_pOverlay;
    if (!overlay)
        return;
    switch (id) {
    case ID_TIME:
        overlay->OnCommand(id);
        return; // the clock window is not the overlay's business
    case ID_WHITEBOARD: {
        const Tick now = GetTickCount();
        // A second press this soon is a bounce of the first.
        if (m_bWhiteboardPressed && now - m_dwLastWhiteboard < kWhiteboardGapMs)
            return;
        m_bWhiteboardPressed = true;
        m_dwLastWhiteboard = now;
        overlay->OnCommand(id);
        break;
    }
    case ID_VIDEO:
        overlay->OnCommand(id);
        // The look is read back from the overlay after the command, so it follows the actual
        // recording state and not the click.
        UpdateVideoLook();
        break;
    case ID_SAVE_PICTURE:
        overlay->SavePicture();
        break;
    default:
        overlay->OnCommand(id);
        break;
    }
    // The command may have run a dialog that ended with the overlay gone.
    if (m_pOverlay)
        BringOverlayToFront();
}

// Callers must have checked that m_pOverlay is not null.
void CDlgToolRight::BringOverlayToFront() {
    // A command that turned the overlay off leaves it off: restoring a hidden,
    // minimised overlay would show it again with nothing active.
    if (m_pOverlay->isVisible())
        m_pOverlay->BringToFront();
}

void CDlgToolRight::UpdateVideoLook() {
    ShowRecording(m_pOverlay && m_pOverlay->IsRecording());
}

// Changes only the picture and tooltip; it neither starts nor stops a recording.
void CDlgToolRight::ShowRecording(bool recording) {
    CPictureButton* video = m_buttons.at(ID_VIDEO);
    if (recording) {
        video->SetPictures(IDB_RECORDING_NORMAL, IDB_RECORDING_HOVER);
        video->SetTooltipId(IDS_TIP_STOP_VIDEO);
    } else {
        video->SetPictures(IDB_VIDEO_NORMAL, IDB_VIDEO_HOVER);
        video->SetTooltipId(IDS_TIP_START_VIDEO);
    }
}

void CDlgToolRight::mouseDoubleClickEvent(QMouseEvent* event) {
    // Buttons take their own clicks, so this is the strip itself.
    event->accept();
    if (m_pOverlay)
        m_pOverlay->TurnOff();
}

void CDlgToolRight::keyPressEvent(QKeyEvent* event) {
    if (IsCloseKey(*event)) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CDlgToolRight::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_pStrip->hide();
}

void CDlgToolRight::closeEvent(QCloseEvent* event) {
    // The bar lives as long as the program (Alt+F4 and the window manager's close land here).
    event->ignore();
}

} // namespace pavix::overlay
