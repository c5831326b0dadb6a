// Live ink: the overlay's ink over the live desktop, its drawing and
// pointing states, and saving what the screen shows.
#include "overlay/CDlgTeach.h"

#include "overlay/OverlayLog.h"

#include <QPainter>
#include <QTimer>

namespace pavix::overlay {

void CDlgTeach::LiveInkCommand() {
    if (m_nMode == MODE_LIVE_INK)
        TurnOff();
    else
        EnterLiveInk();
}

void CDlgTeach::LiveInkStateCommand() {
    if (m_nMode != MODE_LIVE_INK)
        return;
    const bool drawing = !m_liveInk.Drawing();
    if (!drawing) {
        // A stroke under way ends where the pen was.
        EndInk(m_inkMouse, GetTickCount());
        EndUndoStep();
        m_bButtonDown = 0;
    }
    m_liveInk.SetDrawing(drawing);
    if (drawing)
        BringToFront();
    emit BoardChanged();
}

void CDlgTeach::LiveInkButton() {
    if (m_nMode == MODE_LIVE_INK)
        LiveInkStateCommand();
    else
        EnterLiveInk();
}

void CDlgTeach::EnterLiveInk() {
    // The snapshot or the sheet gives way to the live desktop.
    if (m_nMode != MODE_OFF)
        TurnOff();
    // The transparent canvas needs a window with an alpha channel, which
    // only a new native window gets.
    // Above every other window too: a window clicked while pointing comes
    // up, and must not come over the ink.
    ReleaseNativeWindow();
    setAttribute(Qt::WA_TranslucentBackground, true);
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    m_nMode = MODE_LIVE_INK;
    m_bActive = 1;
    AllocateImages(); // transparent: nothing drawn yet
    ResetHistory();
    // Only ink tools write over a moving desktop: the pens, the eraser, the
    // shapes and notes.
    if (m_nTool != TOOL_PEN && m_nTool != TOOL_COLOR_PENCIL && m_nTool != TOOL_ERASER &&
        !IsShapeTool(m_nTool) && m_nTool != TOOL_TEXT) {
        m_nTool = m_nPreviousTool = TOOL_COLOR_PENCIL;
        m_colorPencil.Select(GetTickCount());
    }
    m_liveInk.Start();
    m_liveInk.BeforeShow();
    ShowOverlay(true);
    BringToFront();
    RedrawTool();
    emit BoardChanged();
}

void CDlgTeach::BeforeCommandInLiveInk(int id) {
    if (m_nMode != MODE_LIVE_INK)
        return;
    switch (id) {
    case ID_MAGNIFIER:
    case ID_FOCUS_LAMP:
    case ID_BLANK_SCREEN:
    case ID_CURTAIN:
    case ID_WHITEBOARD:
        TurnOff();
        break;
    case ID_RED_PENCIL:
    case ID_BLUE_PENCIL:
    case ID_COLOR_PENCIL:
    case ID_ERASER:
    case ID_LINE:
    case ID_ARROW:
    case ID_RECTANGLE:
    case ID_ELLIPSE:
    case ID_TEXT:
        if (!m_liveInk.Drawing())
            LiveInkStateCommand();
        break;
    default:
        break;
    }
}

void CDlgTeach::OnCaughtPointer(const CaughtPointer& caught, QPoint client) {
    switch (caught.kind) {
    case CaughtPointer::Press:
        if (caught.button == 1)
            OnLButtonDown(client);
        break;
    case CaughtPointer::Release:
        if (caught.button == 1)
            OnLButtonUp(client);
        else if (caught.button == 3)
            OnRButtonUp(client);
        break;
    case CaughtPointer::Move:
        OnMouseMove(client);
        break;
    case CaughtPointer::Wheel:
        OnMouseWheel(caught.button * 120);
        break;
    }
}

void CDlgTeach::GrabUnderLiveInk() {
    if (m_bGrabbingUnderInk)
        return;
    m_bGrabbingUnderInk = true;
    ShowOverlay(false);
    // As screen mode does: the hidden overlay must leave the screen before
    // the desktop is taken.
    QTimer::singleShot(kScreenSettleMs, this, [this] {
        m_bGrabbingUnderInk = false;
        if (m_nMode != MODE_LIVE_INK)
            return; // turned off meanwhile: nothing to save
        QImage desktop = GrabWorkArea();
        if (desktop.isNull()) {
            qCWarning(lcOverlay,
                      "system: no picture of the desktop under the live ink; the ink is saved "
                      "over black");
            desktop = QImage(m_canvas.size(), QImage::Format_ARGB32_Premultiplied);
            desktop.fill(Qt::black);
        }
        QImage picture =
            desktop.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                .scaled(m_canvas.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        picture.setDevicePixelRatio(m_canvas.devicePixelRatio());
        {
            QPainter p(&picture);
            p.drawImage(0, 0, m_canvas);
        }
        ShowOverlay(true);
        BringToFront();
        m_liveDesktop = picture;
        SavePicture();
        m_liveDesktop = QImage(); // used, or the save was refused
    });
}

} // namespace pavix::overlay
