// Mouse, pen samples and right-click menus of the overlay.
#include "overlay/CDlgTeach.h"

#include "overlay/OverlayCursors.h"
#include "platform/StringTable.h"

#include <QMenu>
#include <QMouseEvent>
#include <QWheelEvent>
#include <cstdlib>

namespace pavix::overlay {

namespace {
// Turns mouse events and pen samples into actions of the current tool, and builds and carries out
// the right-click menu. The Qt handlers reduce events to positions for the On... handlers, which
// CDlgTeachLiveInk.cpp feeds too; those let the laser take over when it is on and otherwise choose
// by m_nTool. Press, release and leave set the flags m_bButtonDown, m_bGrabbed and m_bNewStroke
// that the move handler reads. EndInk may still draw a last segment, so it has to come before
// EndStrokeLayer and EndUndoStep.
constexpr Tick kPauseMs = 80;
} // namespace

void CDlgTeach::mousePressEvent(QMouseEvent* event) {
    // Passed on before the press, so a shape begun by it already knows whether Shift is held.
    OnShiftChanged(event->modifiers() & Qt::ShiftModifier);
    if (event->button() == Qt::LeftButton)
        OnLButtonDown(event->position().toPoint());
}

void CDlgTeach::mouseReleaseEvent(QMouseEvent* event) {
    // Comes first because the release draws the final shape, with Shift as it is at this moment.
    OnShiftChanged(event->modifiers() & Qt::ShiftModifier);
    if (event->button() == Qt::LeftButton)
        OnLButtonUp(event->position().toPoint());
    else if (event->button() == Qt::RightButton)
        OnRButtonUp(event->position().toPoint());
}

void CDlgTeach::mouseMoveEvent(QMouseEvent* event) {
    // Outside a drag there is no preview to redraw, and the next press passes Shift on anyway.
    if (m_shape.Dragging())
        OnShiftChanged(event->modifiers() & Qt::ShiftModifier);
    OnMouseMove(event->position().toPoint());
}

void CDlgTeach::wheelEvent(QWheelEvent* event) {
    OnMouseWheel(event->angleDelta().y());
}

void CDlgTeach::leaveEvent(QEvent*) {
    // Shaped to its ink, the window is left and entered at every stroke's
    // edge while the catcher below it keeps the stroke going.
    if (m_liveInk.Shaped())
        return;
    OnMouseLeave();
}

void CDlgTeach::OnLButtonDown(QPoint p) {
    EndInk(m_inkMouse, GetTickCount());
    EndUndoStep(); // whatever drew before this press is a step of its own
    // The laser keeps the press from the tools: nothing is erased, grabbed or placed, and no
    // stroke is begun.
    if (m_laser.IsOn()) {
        m_laser.MoveTo(p);
        m_bButtonDown = 1;
        return;
    }
    switch (m_nTool) {
    case TOOL_ERASER:
        EraseAt(p);
        break;
    case TOOL_MAGNIFIER:
        // A press the lens does not accept leaves m_bGrabbed at 0, and LensMove then centres the
        // lens on the pointer instead of dragging it.
        if (m_magnifier.HasFrame() && m_magnifier.Press(p))
            m_bGrabbed = 1;
        break;
    case TOOL_FOCUS_LAMP:
        if (m_focusLamp.Press(p))
            m_bGrabbed = 1;
        break;
    case TOOL_CURTAIN:
        if (m_curtain.Press(p))
            m_bGrabbed = 1;
        break;
    case TOOL_TEXT:
        PlaceNote(p);
        break;
    // The pens draw nothing at the press: m_bNewStroke makes the first move start the stabiliser,
    // and the second move draws the first segment.
    default:
        if (IsShapeTool(m_nTool))
            ShapePress(p);
        break;
    }
    m_bButtonDown = 1;
    m_bNewStroke = 1;
    m_ptLastDown = p;
    m_bHavePrevious = 0;
}

void CDlgTeach::OnLButtonUp(QPoint p) {
    // The last move may have stopped short of the release point, so the shape is taken there
    // before it is drawn for good.
    if (m_shape.Dragging()) {
        m_shape.MoveTo(p);
        ShapeRelease();
    }
    EndInk(m_inkMouse, GetTickCount());
    EndUndoStep();
    m_bButtonDown = 0;
    m_bGrabbed = 0;
    m_bNewStroke = 1;
}

// Clears the button state as well: a pointer that comes back with the button still held draws
// nothing until the next press.
void CDlgTeach::OnMouseLeave() {
    ShapeRelease(); // ends where the pointer left, as a stroke does
    EndInk(m_inkMouse, GetTickCount());
    EndUndoStep();
    m_bMouseTracked = 0;
    m_bButtonDown = 0;
    m_bGrabbed = 0;
    m_bNewStroke = 1;
}

void CDlgTeach::OnMouseMove(QPoint p) {
    m_bMouseTracked = 1;
    UpdateCursor();
    if (m_laser.IsOn()) {
        m_laser.MoveTo(p); // the pen points, with or without the button
        return;
    }
    // Handled before the button is checked, because the cursor changes over the arrow even when
    // nothing is pressed.
    if (m_nTool == TOOL_CURTAIN) {
        CurtainMove(p);
        return;
    }
    // Shapes return before the pause check, so holding the pointer still in the middle of a drag
    // does not cut the shape.
    if (IsShapeTool(m_nTool)) {
        if (m_bButtonDown)
            ShapeDrag(p);
        return;
    }
    if (!m_bButtonDown || m_nTool == TOOL_BLANK_SCREEN || m_nTool == TOOL_TEXT)
        return;
    const Tick now = GetTickCount();
    // A gap of more than 80 ms between moves starts a new stroke: after a move at 1000, one at
    // 1080 continues the stroke and one at 1081 begins another. m_bHaveMoveTime keeps the very
    // first move from being compared with a time that was not yet taken.
    if (m_bHaveMoveTime && now - m_dwLastMoveTime > kPauseMs)
        m_bNewStroke = 1;
    m_dwLastMoveTime = now;
    m_bHaveMoveTime = true;
    const bool first = m_bNewStroke != 0;
    m_bNewStroke = 0;
    if (first) {
        EndInk(m_inkMouse, now); // the stroke before a pause ends where the pen was
        EndStrokeLayer();
    }

    switch (m_nTool) {
    case TOOL_PEN:
    case TOOL_COLOR_PENCIL:
        // The way covered during a pause stays undrawn, since the new stroke starts at p and not
        // at m_ptLastMove.
        if (first)
            m_inkMouse.Start(p, now);
        else
            InkTo(m_inkMouse, m_ptLastMove, p, now);
        break;
    case TOOL_ERASER:
        EraseAt(p);
        break;
    case TOOL_MAGNIFIER:
    case TOOL_FOCUS_LAMP:
        LensMove(p, first);
        break;
    default:
        break;
    }
    m_bHavePrevious = 1;
    // Set after the tool has acted, because InkTo and LensMove still need the previous position.
    m_ptLastMove = p;
}

// Hue and width are asked for once per segment. The width is worked out from rounded end points,
// while the line itself keeps the exact ones.
void CDlgTeach::ColorPencilSegment(QPointF from, QPointF to, Tick now) {
    const QRgb color = m_colorPencil.NextHue();
    const QPoint a = from.toPoint(), b = to.toPoint();
    const float width = m_colorPencil.SegmentWidth(now, a.x(), a.y(), b.x(), b.y());
    DrawSegment(from, to, color, width);
}

// ---- the ink path ---------------------------------------------------------
// Mouse moves and pen samples reach the pens and the colour pencil through a
// stabiliser each; every other tool takes the raw positions.

void CDlgTeach::SetInkSmoothing(bool on) {
    for (CStrokeStabiliser* path : {&m_inkMouse, &m_inkSample, &m_inkSampleKind})
        path->SetEnabled(on);
}

// Reads the tool at the time of drawing, so the tail of a stroke is drawn with whatever is chosen
// by then, and not at all if that is neither pen nor colour pencil.
void CDlgTeach::InkSegment(QPointF from, QPointF to, Tick now) {
    if (m_nTool == TOOL_PEN)
        DrawSegment(from, to, m_pen.color, m_pen.width);
    else if (m_nTool == TOOL_COLOR_PENCIL)
        ColorPencilSegment(from, to, now);
}

void CDlgTeach::InkTo(CStrokeStabiliser& path, QPoint rawFrom, QPoint raw, Tick time) {
    if (!path.Running())
        path.Start(rawFrom, time); // a pen chosen in the middle of a stroke
    // Has to be read before Next moves the path on; the segment joins the two steadied points, not
    // the raw ones.
    const QPointF from = path.Last();
    InkSegment(from, path.Next(raw, time), GetTickCount());
}

// Does nothing when no stroke is running, so callers need not check first.
void CDlgTeach::EndInk(CStrokeStabiliser& path, Tick now) {
    if (!path.Running())
        return;
    const QPointF from = path.Last();
    const QPointF to = path.Finish();
    if (from != to)
        InkSegment(from, to, now); // the steadied line catches up with the pen
}

void CDlgTeach::LensMove(QPoint p, bool firstOfStroke) {
    CLensTool& lens = Lens();
    if (!m_bGrabbed) {
        lens.CentreOn(p);
        return;
    }
    // m_ptLastMove still belongs to the stroke before. If that ended at x = 100 and this one
    // starts at 505, dragging now would shift the lens by 405; the next move, to 510, gives the
    // true 5.
    if (firstOfStroke)
        return;
    lens.Drag(p, p.x() - m_ptLastMove.x(), p.y() - m_ptLastMove.y());
}

void CDlgTeach::CurtainMove(QPoint p) {
    if (m_curtain.IsOverArrow(p))
        SetCursorId(IDC_CURTAIN_ARROW);
    if (!m_bButtonDown || !m_bGrabbed)
        return;
    // The pointer can run off the arrow during a drag, so the cursor is set here without asking
    // IsOverArrow.
    SetCursorId(IDC_CURTAIN_ARROW);
    m_curtain.DragTo(p);
}

void CDlgTeach::OnMouseWheel(int delta) {
    // The sign of delta alone counts: 120 and 240 both make one step. The lens is redrawn only
    // when Scale reports success.
    if (m_nTool == TOOL_MAGNIFIER && m_magnifier.Scale(delta > 0))
        m_magnifier.Draw();
}

// ---- pen samples ----------------------------------------------------------

void CDlgTeach::OnPenSample(std::unique_ptr<PenSample> sample) {
    // This stream and the one with kinds have their own stroke state and stabiliser, so neither
    // disturbs the other's timing or count.
    if (sample)
        HandleSample(*sample, m_sampleStroke, m_inkSample, false);
}

void CDlgTeach::OnPenSampleKind(std::unique_ptr<PenSample> sample) {
    if (sample)
        HandleSample(*sample, m_sampleKindStroke, m_inkSampleKind, true);
}

void CDlgTeach::HandleSample(const PenSample& s, SampleStroke& stroke, CStrokeStabiliser& ink,
                             bool withKind) {
    const QPoint at(s.x, s.y);
    if (m_laser.IsOn()) {
        m_laser.MoveTo(at);
        return;
    }
    // After a long enough pause the sample only marks a new start. It and the one after it set the
    // starting point; from the third on, the tool acts.
    if (s.time - stroke.last.time > kSampleStrokePauseMs) {
        EndInk(ink, GetTickCount());
        stroke.start = s;
        stroke.last = s;
        stroke.count = 1;
        ink.Start(at, s.time);
        EndStrokeLayer();
        EndUndoStep(); // a pen lifted for a while: its stroke is one step
        return;
    }
    // Updated even for samples dropped below as jitter, so a pen resting on one spot does not
    // count as lifted.
    stroke.last.time = s.time;
    if (++stroke.count < 3) {
        stroke.start = s;
        stroke.last = s;
        ink.Start(at, s.time);
        return;
    }
    if (withKind) {
        // Only a change of kind switches the tool, so a tool chosen by other means stays while the
        // pen keeps sending the same kind.
        if (s.kind != stroke.previousKind) {
            switch (s.kind) {
            case 1:
                m_nTool = TOOL_PEN;
                m_pen.color = 0xFF000000u;
                break;
            case 2:
                m_nTool = TOOL_PEN;
                m_pen.color = 0xFFFF0000u;
                break;
            case 3:
                m_nTool = TOOL_PEN;
                m_pen.color = 0xFF0000FFu;
                break;
            case 4:
                m_nTool = TOOL_ERASER;
                break;
            default:
                break;
            }
        }
        stroke.previousKind = s.kind;
    }
    // Measured from the last accepted position, so slow movement adds up. With the eraser's limit
    // of 20, steps of 8 are dropped at 8 and 16 and act at 24.
    const int dx = s.x - stroke.last.x, dy = s.y - stroke.last.y;
    const int adx = std::abs(dx), ady = std::abs(dy);
    int jitter = 40;
    if (m_nTool == TOOL_PEN || m_nTool == TOOL_COLOR_PENCIL)
        jitter = 1;
    else if (m_nTool == TOOL_ERASER)
        jitter = 20;
    if (adx <= jitter && ady <= jitter)
        return;
    const QPoint to = at;
    switch (m_nTool) {
    case TOOL_PEN:
        // The position before the jump is kept, so a single stray sample leaves no line and the
        // next one is measured from the old place again.
        if (adx >= 100 || ady >= 100)
            return; // a jump, not a stroke
        [[fallthrough]];
    case TOOL_COLOR_PENCIL:
        InkTo(ink, QPoint(stroke.last.x, stroke.last.y), to, s.time);
        m_sampleInkEnd.start();
        break;
    case TOOL_ERASER:
        EraseAt(to);
        break;
    case TOOL_MAGNIFIER:
        m_magnifier.CentreOn(to);
        break;
    case TOOL_FOCUS_LAMP:
        if (m_bGrabbed)
            m_focusLamp.GrowBy(dx, dy);
        else
            m_focusLamp.CentreOn(to);
        break;
    case TOOL_CURTAIN:
        SetCursorId(IDC_CURTAIN_ARROW);
        // The half in which the stroke began picks the edge for the whole stroke: with a height of
        // 1080, a start at y = 300 stays with the same edge even when the pen passes 540.
        m_curtain.MoveEdge(stroke.start.y < m_nHeight / 2, dy);
        break;
    default:
        break;
    }
    if (m_nTool != TOOL_PEN && m_nTool != TOOL_COLOR_PENCIL)
        ink.Start(to, s.time); // ink after an eraser stretch starts where the pen is
    stroke.last.x = s.x;
    stroke.last.y = s.y;
}

// ---- right-click menus ----------------------------------------------------

QList<OverlayMenuItem> CDlgTeach::ContextMenuItems() const {
    QList<OverlayMenuItem> items;
    auto add = [&](int id, unsigned stringId, bool checked) {
        items.append({id, LoadString(stringId), checked});
    };
    auto separator = [&] { items.append({0, QString(), false}); };
    auto undoItems = [&] {
        separator();
        items.append({ID_MENU_UNDO, LoadString(IDS_MENU_UNDO), false, CanUndo()});
        items.append({ID_MENU_REDO, LoadString(IDS_MENU_REDO), false, CanRedo()});
    };
    switch (m_nTool) {
    case TOOL_PEN:
    case TOOL_LINE:
    case TOOL_ARROW:
    case TOOL_RECTANGLE:
    case TOOL_ELLIPSE:
    case TOOL_TEXT: {
        // The shapes and notes take the pen's colour and width.
        static constexpr QRgb colors[] = {0xFF0000, 0x00FF00, 0x0000FF, 0x000000, 0xFFFF00};
        for (int i = 0; i < 5; ++i)
            add(ID_MENU_RED + i, IDS_MENU_RED + i, SameRgb(m_pen.color, colors[i]));
        separator();
        for (int i = 0; i < 8; ++i)
            add(ID_MENU_WIDTH_FIRST + i, IDS_MENU_WIDTH_FIRST + i, m_pen.width == 2 * i);
        undoItems();
        break;
    }
    case TOOL_COLOR_PENCIL:
        for (int i = 0; i < 5; ++i)
            add(ID_MENU_MAXWIDTH_FIRST + i, IDS_MENU_MAXWIDTH_FIRST + i,
                m_colorPencil.MaxWidth() == 2 * i + 12);
        undoItems();
        break;
    case TOOL_ERASER:
        for (int i = 0; i < 3; ++i)
            add(ID_MENU_RUBBER_SMALL + i, IDS_MENU_RUBBER_FIRST + i, m_pen.eraserSize == i + 1);
        break;
    case TOOL_MAGNIFIER:
        m_magnifier.AddMenuItems(items);
        break;
    case TOOL_FOCUS_LAMP:
        m_focusLamp.AddMenuItems(items);
        break;
    default:
        break;
    }
    // Added whatever the tool is, so on the whiteboard a right click opens a menu even for tools
    // without items of their own.
    if (m_nMode == MODE_WHITEBOARD) {
        separator();
        items.append({ID_MENU_SAVE_PAGES, LoadString(IDS_MENU_SAVE_PAGES), false});
        items.append({ID_MENU_CLEAR_PAGES, LoadString(IDS_MENU_CLEAR_PAGES), false});
    }
    return items;
}

void CDlgTeach::OnRButtonUp(QPoint p) {
    const QList<OverlayMenuItem> items = ContextMenuItems();
    if (items.isEmpty())
        return;
    // Opened without waiting: the choice arrives as a signal.
    auto* menu = new QMenu(this);
    for (const OverlayMenuItem& item : items) {
        if (item.id == 0) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(item.text);
        // These four are plain actions; the other entries show a state and so can carry a check
        // mark.
        if (item.id != ID_MENU_UNDO && item.id != ID_MENU_REDO && item.id != ID_MENU_SAVE_PAGES &&
            item.id != ID_MENU_CLEAR_PAGES) {
            action->setCheckable(true);
            action->setChecked(item.checked);
        }
        action->setEnabled(item.enabled);
        action->setData(item.id);
    }
    connect(menu, &QMenu::triggered, this,
            [this](QAction* chosen) { OnMenuCommand(chosen->data().toInt()); });
    // The area under the closed menu is repainted by the paint rule.
    // The menu goes once the choice, which comes after the hide, is made.
    connect(menu, &QMenu::aboutToHide, this, [this, menu] {
        menu->deleteLater();
        // Queued, so the repaint runs from the event loop and not in the middle of the menu's
        // hiding.
        QMetaObject::invokeMethod(
            this, [this] { PaintRequest(); }, Qt::QueuedConnection);
    });
    menu->popup(mapToGlobal(p) + QPoint(1, 1));
}

void CDlgTeach::OnMenuCommand(int id) {
    // The lens tools are asked first, and an id that one of them takes goes no further.
    if (m_magnifier.OnMenuCommand(id) || m_focusLamp.OnMenuCommand(id))
        return;
    if (id >= ID_MENU_RED && id <= ID_MENU_YELLOW) {
        static constexpr QRgb colors[] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFF000000u,
                                          0xFFFFFF00u};
        m_pen.color = colors[id - ID_MENU_RED];
    } else if (id >= ID_MENU_WIDTH_FIRST && id <= ID_MENU_WIDTH_LAST) {
        m_pen.width = 2 * (id - ID_MENU_WIDTH_FIRST);
    } else if (id >= ID_MENU_RUBBER_SMALL && id <= ID_MENU_RUBBER_BIG) {
        m_pen.eraserSize = id - ID_MENU_RUBBER_SMALL + 1;
    } else if (id >= ID_MENU_MAXWIDTH_FIRST && id <= ID_MENU_MAXWIDTH_LAST) {
        // The reverse of the menu's 2 * i + 12: offsets 0 to 4 give 12 to 20.
        m_colorPencil.SetMaxWidth(2 * (id - ID_MENU_MAXWIDTH_FIRST) + 12);
    } else if (id == ID_MENU_UNDO) {
        Undo();
    } else if (id == ID_MENU_REDO) {
        Redo();
    } else if (id == ID_MENU_SAVE_PAGES) {
        AskSavePagesPdf();
    } else if (id == ID_MENU_CLEAR_PAGES) {
        ClearAllPages();
    }
}

} // namespace pavix::overlay
