// Undo and redo of the overlay's drawing, and the whiteboard's pages.
#include "overlay/CDlgTeach.h"

#include "overlay/CWndMsg.h"
#include "platform/StringTable.h"

namespace pavix::overlay {

namespace {
constexpr int kPageMessageMs = 1000;
} // namespace

CUndoHistory* CDlgTeach::CurrentHistory() {
    if (m_nMode == MODE_SCREEN || m_nMode == MODE_LIVE_INK)
        return &m_screenHistory;
    if (m_nMode == MODE_WHITEBOARD)
        return &m_pages.History();
    return nullptr; // off: nothing the presenter sees is changed
}

const CUndoHistory* CDlgTeach::CurrentHistory() const {
    return const_cast<CDlgTeach*>(this)->CurrentHistory();
}

void CDlgTeach::NoteCanvasChange(const QRect& client) {
    ++m_nWindowChanges; // the veiled picture around a lens is out of date
    if (CUndoHistory* history = CurrentHistory())
        history->Touch(m_canvas, ImagePixels(client).toAlignedRect());
}

void CDlgTeach::EndUndoStep() {
    if (m_note.Drawn())
        CloseNote(); // a typed note ends with its step
    CUndoHistory* history = CurrentHistory();
    if (!history || !history->EndStep(m_canvas))
        return;
    if (m_nMode == MODE_WHITEBOARD)
        m_pages.TrimHistories();
    NoteBoardChanged();
}

void CDlgTeach::ResetHistory() {
    m_note.Close(); // the canvas is replaced
    m_shape.Reset();
    m_screenHistory.Clear();
    m_pages.Reset();
    emit BoardChanged();
}

bool CDlgTeach::CanUndo() const {
    const CUndoHistory* history = CurrentHistory();
    return history && (history->CanUndo() || history->InStep());
}

bool CDlgTeach::CanRedo() const {
    const CUndoHistory* history = CurrentHistory();
    return history && history->CanRedo() && !history->InStep();
}

void CDlgTeach::Undo() {
    CUndoHistory* history = CurrentHistory();
    if (!history)
        return;
    EndStrokeLayer();
    EndUndoStep();
    m_bNewStroke = 1; // a held pen goes on from where it is, not from the undone line
    ShowCanvasRegion(history->Undo(m_canvas));
    NoteBoardChanged();
}

void CDlgTeach::Redo() {
    CUndoHistory* history = CurrentHistory();
    if (!history)
        return;
    EndStrokeLayer();
    EndUndoStep();
    m_bNewStroke = 1;
    ShowCanvasRegion(history->Redo(m_canvas));
    NoteBoardChanged();
}

void CDlgTeach::ShowCanvasRegion(const QRegion& imageRegion) {
    if (imageRegion.isEmpty() || !m_bWindowClip)
        return;
    switch (m_nTool) {
    case TOOL_ERASER:
        DrawCanvasToWindow(); // also takes the outline away
        return;
    case TOOL_MAGNIFIER:
        m_magnifier.Draw(LensRepaint::Full); // the canvas changed outside the lens too
        return;
    case TOOL_FOCUS_LAMP:
        m_focusLamp.Draw(LensRepaint::Full);
        return;
    case TOOL_CURTAIN:
        m_curtain.Draw();
        return;
    case TOOL_BLANK_SCREEN:
        return; // the screen stays black
    default:
        break;
    }
    // The pens show the canvas as it is: only the changed tiles are copied.
    ++m_nWindowChanges;
    ComposeStretched();
    QRegion client;
    for (const QRect& r : imageRegion) {
        CUndoHistory::CopyPixels(m_shown, m_canvas, r);
        client += QRectF(r.x() / m_dpr, r.y() / m_dpr, r.width() / m_dpr, r.height() / m_dpr)
                      .toAlignedRect();
    }
    m_selfDirty += client;
    update(client);
}

// ---- whiteboard pages -----------------------------------------------------

void CDlgTeach::NextPage() {
    if (m_nMode != MODE_WHITEBOARD)
        return;
    EndStrokeLayer();
    EndUndoStep();
    const CWhiteboardPages::Turn turn = m_pages.Next(m_canvas, m_background);
    if (turn == CWhiteboardPages::Turn::AtLimit) {
        ShowPageMessage(LoadString(IDS_PAGE_LIMIT).arg(CWhiteboardPages::kMaxPages));
        return;
    }
    m_bNewStroke = 1;
    RedrawTool();
    NoteBoardChanged();
    ShowPageMessage(LoadString(IDS_PAGE_N_OF_M).arg(m_pages.Current() + 1).arg(m_pages.Count()));
}

void CDlgTeach::PreviousPage() {
    if (m_nMode != MODE_WHITEBOARD)
        return;
    EndStrokeLayer();
    EndUndoStep();
    if (m_pages.Previous(m_canvas, m_background) != CWhiteboardPages::Turn::Moved)
        return;
    m_bNewStroke = 1;
    RedrawTool();
    NoteBoardChanged();
    ShowPageMessage(LoadString(IDS_PAGE_N_OF_M).arg(m_pages.Current() + 1).arg(m_pages.Count()));
}

void CDlgTeach::ShowPageMessage(const QString& text) {
    ShowMessage(LoadString(IDS_OVERLAY_TITLE), text, QString(), kPageMessageMs);
}

} // namespace pavix::overlay
