// Shapes dragged out on the overlay and notes typed on it.
#include "overlay/CDlgTeach.h"

#include <QPainter>

namespace pavix::overlay {

// Puts dragged shapes and typed notes into the canvas, with undo steps around them. While a shape
// is dragged, its outline is painted on m_shown alone; ShapeRelease then draws it into m_canvas,
// and ShowCanvasRect copies the canvas back over what the preview left. A note is drawn into the
// canvas as it is typed, while its caret stays on m_shown. NoteCanvasChange has to be called
// before the canvas is altered, and EndUndoStep after it.
void CDlgTeach::ShapeToolCommand(int tool) {
    // Left first because the answer matters: picking the current tool again while the laser was on
    // does not count as a repeated choice.
    const bool laser = LeaveLaser();
    if (!StartPenCommand(!laser && m_nTool == tool))
        return;
    m_shape.Reset();
    m_nTool = tool;
    m_nPreviousTool = tool;
}

void CDlgTeach::ShowCanvasRect(const QRect& client) {
    const QRect rect = client.intersected(QRect(0, 0, m_nWidth, m_nHeight));
    if (!m_bWindowClip || rect.isEmpty() || !HasImages())
        return;
    ComposeStretched();
    QPainter p(&m_shown);
    // Copies transparent pixels too; in live ink, blending would leave the old outline or caret
    // visible.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(QRectF(rect), m_canvas, ImagePixels(rect));
    p.end();
    WindowUpdate(rect);
}

// ---- shapes ---------------------------------------------------------------

void CDlgTeach::OnShiftChanged(bool held) {
    m_shape.SetShift(held);
    if (m_shape.Dragging())
        ShowShapePreview();
}

void CDlgTeach::ShapePress(QPoint p) {
    if (!HasImages())
        return;
    m_shape.Begin(CShapeTool::KindOfTool(m_nTool), p);
    // Forgets the last drag's area, so the first preview does not restore it.
    m_rcShapePreview = QRect();
}

void CDlgTeach::ShapeDrag(QPoint p) {
    if (!m_shape.Dragging())
        return;
    m_shape.MoveTo(p);
    ShowShapePreview();
}

void CDlgTeach::ShowShapePreview() {
    // The rubber band lives on the window only: where it was shows the canvas
    // again, and it is drawn where it is now.
    const QPainterPath outline = m_shape.Outline(m_pen.width);
    const QRect now = CShapeTool::Bounds(outline).intersected(QRect(0, 0, m_nWidth, m_nHeight));
    const QRect was = m_rcShapePreview;
    m_rcShapePreview = now;
    if (!m_bWindowClip || !HasImages())
        return;
    ComposeStretched();
    QPainter p(&m_shown);
    // The old area is restored before the new outline is drawn, since the two usually overlap.
    if (!was.isEmpty()) {
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(QRectF(was), m_canvas, ImagePixels(was));
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    if (m_shape.HasExtent())
        CShapeTool::Paint(p, outline, m_pen.color);
    p.end();
    WindowUpdate(was.united(now));
}

void CDlgTeach::ShapeRelease() {
    if (!m_shape.Dragging())
        return;
    const QRect was = m_rcShapePreview;
    m_rcShapePreview = QRect();
    QRect drawn;
    // A click without a drag draws nothing and makes no step; the preview area is still refreshed
    // below.
    if (m_shape.HasExtent() && HasImages()) {
        const QPainterPath outline = m_shape.Outline(m_pen.width);
        drawn = CShapeTool::Bounds(outline).intersected(QRect(0, 0, m_nWidth, m_nHeight));
        EndUndoStep(); // the shape is a step of its own
        NoteCanvasChange(drawn);
        {
            // The block ends the painter before EndUndoStep is called.
            QPainter p(&m_canvas);
            CShapeTool::Paint(p, outline, m_pen.color);
        }
        EndUndoStep();
    }
    m_shape.Reset();
    ShowCanvasRect(was.united(drawn));
}

// ---- text notes -----------------------------------------------------------

void CDlgTeach::PlaceNote(QPoint p) {
    // An earlier note keeps its text, which is already in the canvas; only its caret goes.
    CloseNote();
    if (!HasImages())
        return;
    m_note.Place(p, m_pen.color, m_pen.width, QSize(m_nWidth, m_nHeight));
    ShowNote();
}

void CDlgTeach::ShowNote() {
    if (!m_note.Placed())
        return;
    ShowCanvasRect(m_note.Band());
    if (!m_bWindowClip || !HasImages())
        return;
    // The caret is kept out of the canvas, and so out of saved pictures.
    QPainter p(&m_shown);
    m_note.PaintCaret(p);
}

void CDlgTeach::DrawNote(bool withText) {
    const QRect band = m_note.Band();
    m_note.KeepBase(m_canvas, ImagePixels(band).toAlignedRect());
    NoteCanvasChange(band);
    // The text is painted afresh over the restored pixels at each change, which is how Backspace
    // can take letters away.
    m_note.RestoreBase(m_canvas);
    if (withText) {
        QPainter p(&m_canvas);
        m_note.PaintText(p);
    }
    ShowNote();
}

void CDlgTeach::CloseNote() {
    if (!m_note.Placed())
        return;
    const QRect band = m_note.Band();
    m_note.Close();
    ShowCanvasRect(band); // takes the caret away
}

void CDlgTeach::FinishNote() {
    if (!m_note.Placed())
        return;
    if (m_note.Drawn())
        EndUndoStep(); // the note is in the canvas: its step ends, and with it the note
    CloseNote();
}

bool CDlgTeach::OnNoteKey(int key, const QString& text) {
    if (m_nTool != TOOL_TEXT || !m_note.Placed() || !HasImages())
        return false;
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        FinishNote();
        return true;
    case Qt::Key_Escape:
        if (m_note.Drawn()) {
            DrawNote(false); // what was under the note, and nothing of it
            CloseNote();
            EndUndoStep(); // nothing changed: no step is kept
        }
        // Removes the caret of a note without text; after the branch above it finds no note and
        // returns.
        CloseNote();
        return true;
    case Qt::Key_Backspace:
        if (m_note.Backspace())
            DrawNote(true);
        return true;
    default:
        // Text the note does not take leaves the key unhandled, unlike Backspace, which is used up
        // even with nothing to delete.
        if (!m_note.Insert(text))
            return false;
        DrawNote(true);
        return true;
    }
}

} // namespace pavix::overlay
