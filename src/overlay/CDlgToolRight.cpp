/*
 * Builds the strip of picture buttons and turns each click into a call on the overlay. The
 * constructor makes the buttons from one table, and LayOutLower then positions the last ones
 * according to the video hook. Place stores the docking point that ApplySkin uses again once the
 * skin's real size is known, so Place should come first. Clicks meet in OnButton, which runs the
 * command and afterwards raises the overlay if it still exists and is visible. The overlay is held
 * by a guarded pointer that turns null when it is destroyed, so it is tested again after commands.
 */
#include "overlay/CDlgToolRight.h"

#include "overlay/CDlgTeach.h"
#include "overlay/OverlayDefs.h"
#include "overlay/OverlayLog.h"
#include "platform/SessionKind.h"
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

// One row per button. The hover picture stands before the normal one here, while SetPictures takes
// the normal one first; swapping the two fields would still compile.
struct ButtonSpec {
    int y;
    int id;
    int hover;
    int normal;
    unsigned tooltip;
};

// Top to bottom; the last three move with the layout (see LayOutLower).
constexpr ButtonSpec kButtons[] = {
    {44, ID_WHITEBOARD, IDB_WHITEBOARD_HOVER, IDB_WHITEBOARD_NORMAL, IDS_TIP_WHITEBOARD},
    {96, ID_RED_PENCIL, IDB_RED_PENCIL_HOVER, IDB_RED_PENCIL_NORMAL, IDS_TIP_RED_PENCIL},
    {148, ID_BLUE_PENCIL, IDB_BLUE_PENCIL_HOVER, IDB_BLUE_PENCIL_NORMAL, IDS_TIP_BLUE_PENCIL},
    {200, ID_COLOR_PENCIL, IDB_COLOR_PENCIL_HOVER, IDB_COLOR_PENCIL_NORMAL, IDS_TIP_COLOR_PENCIL},
    {252, ID_ERASER, IDB_ERASER_HOVER, IDB_ERASER_NORMAL, IDS_TIP_ERASER},
    {304, ID_MAGNIFIER, IDB_MAGNIFIER_HOVER, IDB_MAGNIFIER_NORMAL, IDS_TIP_MAGNIFIER},
    {356, ID_FOCUS_LAMP, IDB_FOCUS_LAMP_HOVER, IDB_FOCUS_LAMP_NORMAL, IDS_TIP_FOCUS_LAMP},
    {408, ID_BLANK_SCREEN, IDB_BLANK_SCREEN_HOVER, IDB_BLANK_SCREEN_NORMAL, IDS_TIP_BLANK_SCREEN},
    {460, ID_CURTAIN, IDB_CURTAIN_HOVER, IDB_CURTAIN_NORMAL, IDS_TIP_CURTAIN},
    {512, ID_TIME, IDB_CLOCK_HOVER, IDB_CLOCK_NORMAL, IDS_TIP_CLOCK},
    {564, ID_VIDEO, IDB_VIDEO_HOVER, IDB_VIDEO_NORMAL, IDS_TIP_START_VIDEO},
    {616, ID_SAVE_PICTURE, IDB_SAVE_PICTURE_HOVER, IDB_SAVE_PICTURE_NORMAL, IDS_TIP_SAVE_PICTURE},
    {668, ID_PARAMETER_SETTING, IDB_PARAMETER_SETTING_HOVER, IDB_PARAMETER_SETTING_NORMAL,
     IDS_TIP_PARAMETER_SETTING},
};

constexpr int kButtonX = 3;
constexpr int kButtonSize = 50;

} // namespace

CDlgToolRight::CDlgToolRight(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                          AboveAllWindowFlags()) {
    // The static's initialiser runs once per process, however many bars are made.
    static const bool registered = (InitToolbarResources(), true);
    (void)registered;
    // Qt no longer clears the background, so paintEvent has to cover the whole strip, with or
    // without a skin.
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(54, 738); // the skin's size until the skin itself is applied

    for (const ButtonSpec& spec : kButtons) {
        auto* button = new CPictureButton(this);
        button->setGeometry(kButtonX, spec.y, kButtonSize, kButtonSize);
        button->SetPictures(spec.normal, spec.hover);
        button->SetTooltipId(spec.tooltip);
        const int id = spec.id;
        connect(button, &CPictureButton::clicked, this, [this, id] { OnButton(id); });
        // The bar is the parent and deletes the buttons; the map only finds them by command id.
        m_buttons[id] = button;
    }
    m_pStatic = new CPictureButton(this);
    m_pStatic->setObjectName(QString::number(IDC_STATIC_PICTURE));
    m_pStatic->SetPictures(IDB_TABLET, IDB_TABLET);
    // A picture, not a control: double clicks on it belong to the strip.
    m_pStatic->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_pStatic->setEnabled(false);
    // No hook is set yet, so the bar starts without the Video button and the table's positions for
    // Save and Parameter are replaced by 564 and 616.
    LayOutLower();
}

CDlgToolRight::~CDlgToolRight() = default;

void CDlgToolRight::SetHooks(ToolBarHooks hooks) {
    m_hooks = std::move(hooks);
    LayOutLower();
}

void CDlgToolRight::LayOutLower() {
    // The hook is tested before the call because calling an empty std::function throws. Its answer
    // is kept until the next SetHooks.
    m_bVideoButton = m_hooks.videoButtonPresent && m_hooks.videoButtonPresent();
    CPictureButton* video = m_buttons.at(ID_VIDEO);
    CPictureButton* save = m_buttons.at(ID_SAVE_PICTURE);
    CPictureButton* parameter = m_buttons.at(ID_PARAMETER_SETTING);
    if (m_bVideoButton) {
        video->setGeometry(kButtonX, 564, kButtonSize, kButtonSize);
        save->setGeometry(kButtonX, 616, kButtonSize, kButtonSize);
        parameter->setGeometry(kButtonX, 668, kButtonSize, kButtonSize);
        video->show();
        m_pStatic->hide();
    } else {
        video->hide();
        // Save and Parameter each move up one step of 52 pixels to close the gap, and the static
        // picture fills the space left at the bottom.
        save->setGeometry(kButtonX, 564, kButtonSize, kButtonSize);
        parameter->setGeometry(kButtonX, 616, kButtonSize, kButtonSize);
        m_pStatic->setGeometry(3, 666, 50, 52);
        m_pStatic->show();
    }
}

void CDlgToolRight::SetOverlay(CDlgTeach* overlay) {
    m_pOverlay = overlay;
    // A new overlay may already be recording, and with none the button falls back to its start
    // look.
    UpdateVideoLook();
}

CPictureButton* CDlgToolRight::Button(int id) const {
    const auto it = m_buttons.find(id);
    return it == m_buttons.end() ? nullptr : it->second;
}

// With a right edge of 1920, a top of 0 and a width of 54, the bar lands at 1866, 26.
void CDlgToolRight::Place(int workAreaRight, int workAreaTop) {
    m_nRight = workAreaRight;
    m_nTop = workAreaTop + kTopOffset;
    move(m_nRight - width(), m_nTop);
}

const QPixmap& CDlgToolRight::Skin() {
    const qreal dpr = devicePixelRatioF();
    // m_skinDpr starts at 0, so the first call always loads. A failed load is remembered too and
    // not tried again until the pixel ratio changes.
    if (m_skinDpr != dpr) {
        m_skinDpr = dpr;
        m_skin = QPixmap::fromImage(LoadPicture(IDB_TOOL_BAR, dpr));
        if (m_skin.isNull()) {
            // Told once: the plain background stands in on every paint.
            static const bool told =
                (WarnPictureMissing(IDB_TOOL_BAR, "the tool bar's skin"), true);
            (void)told;
        }
    }
    return m_skin;
}

void CDlgToolRight::ApplySkin(bool hideTool) {
    const QPixmap& skin = Skin();
    QSize size = this->size();
    // The pixmap's size is in device pixels: 108 by 1476 at a ratio of 2 gives a bar of 54 by 738.
    // Without a skin the present size stays.
    if (!skin.isNull())
        size = (QSizeF(skin.size()) / skin.devicePixelRatio()).toSize();
    resize(size);
    setMask(QRegion(0, 0, size.width(), size.height()));
    // The width may have changed since Place, so the left edge is worked out again to keep the
    // right edge docked.
    move(m_nRight - size.width(), m_nTop);
    if (hideTool)
        hide();
    else
        show();
    m_bSkinApplied = true;
}

void CDlgToolRight::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QPixmap& skin = Skin();
    if (skin.isNull())
        p.fillRect(rect(), palette().window());
    else
        p.drawPixmap(rect(), skin);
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

// Return, Enter, Escape and Alt+F4 are accepted and dropped here. F4 without Alt and other keys
// get Qt's normal handling.
void CDlgToolRight::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape ||
        (key == Qt::Key_F4 && (event->modifiers() & Qt::AltModifier))) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CDlgToolRight::closeEvent(QCloseEvent* event) {
    // The bar lives as long as the program (Alt+F4 and the window manager's close land here).
    event->ignore();
}

} // namespace pavix::overlay
