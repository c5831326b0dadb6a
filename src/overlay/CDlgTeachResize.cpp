// Following the work area when the pen's screen changes, without losing the
// presenter's work.
#include "overlay/CDlgTeach.h"

#include "overlay/OverlayGeometry.h"
#include "platform/FullscreenWindows.h"

#include <QGuiApplication>
#include <QScreen>

namespace pavix::overlay {

void CDlgTeach::SetWorkArea(const QRect& area) {
    if (area.isEmpty())
        return;
    m_workArea = area;
    ResizeWindow(m_nMode == MODE_OFF ? area : CoveredArea());
}

QRect CDlgTeach::CoveredArea() const {
    const QScreen* screen = QGuiApplication::screenAt(m_workArea.center());
    if (!screen)
        return m_workArea;
    return CoverArea(m_workArea, screen->geometry(), FullscreenWindowRects());
}

void CDlgTeach::ResizeWindow(const QRect& area) {
    if (area.isEmpty() || area == WorkAreaRect())
        return;
    const QSize oldClient(m_nWidth, m_nHeight);
    // What is under way belongs to the old geometry: the stroke ends here.
    EndStrokeLayer();
    EndUndoStep();
    m_bNewStroke = 1;
    m_nLeft = area.x();
    m_nTop = area.y();
    m_nWidth = area.width();
    m_nHeight = area.height();
    m_curtain.SetRect(FitCurtain(m_curtain.Rect(), oldClient, area.size()));
    if (HasImages())
        ResizeImages();
    if (m_bSettling && m_nSnapshotAsked) {
        // A snapshot of the old area is on its way: ask again for the new one.
        m_nSnapshotAsked = 0;
        m_settleTimer.start();
    }
    setGeometry(area);
    if (m_bShown && m_bWindowClip)
        RedrawTool();
    if (isVisible())
        m_liveInk.ApplyInput(); // the input catcher covers the new area
}

void CDlgTeach::ResizeImages() {
    const QImage oldBackground = m_background;
    QImage background = NewImage();
    if (m_nMode == MODE_WHITEBOARD)
        DrawGrid(background);
    else
        background = KeepTopLeft(oldBackground, background); // black past the snapshot
    m_canvas = KeepTopLeft(m_canvas, background);
    m_background = background;
    if (m_nMode == MODE_WHITEBOARD)
        m_pages.Resize(m_canvas, oldBackground.size(), m_background);
    else
        m_screenHistory.Resize(m_canvas);
    m_shown = m_canvas.copy();
    m_stretched.reset();
    m_strokeLayer = QImage();
    m_magnifier.ReleasePictures();
    m_focusLamp.ReleasePictures();
    ++m_nWindowChanges;
}

} // namespace pavix::overlay
