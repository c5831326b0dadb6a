#pragma once
// A shape dragged out on the overlay: line, arrow, rectangle or ellipse from
// the press to the pointer. With Shift held a line keeps to 0, 45 or 90
// degrees and a rectangle or ellipse stays square or round. The shape is
// one filled outline, so a translucent colour covers each pixel once.
#include <QPainterPath>
#include <QPointF>
#include <QRect>
#include <QRgb>

class QPainter;

namespace pavix::overlay {

class CShapeTool {
  public:
    enum class Kind { Line, Arrow, Rectangle, Ellipse };

    // The shape kind of a TOOL_* value (a shape tool, see IsShapeTool).
    static Kind KindOfTool(int tool);

    void Begin(Kind kind, QPointF at);
    void MoveTo(QPointF at) { m_to = at; }
    void SetShift(bool held) { m_bShift = held; }
    void Reset() { m_bDragging = false; }
    bool Dragging() const { return m_bDragging; }
    // Whether there is anything to draw: a press and release at one point is not a shape.
    bool HasExtent() const { return m_bDragging && End() != m_from; }

    QPointF Start() const { return m_from; }
    // The pointer's end, kept straight or regular while Shift is held.
    QPointF End() const;

    // The outline to fill for a shape from a to b drawn width wide (0: the
    // thinnest line, as the pens).
    static QPainterPath Outline(Kind kind, QPointF a, QPointF b, qreal width);
    QPainterPath Outline(qreal width) const { return Outline(m_kind, m_from, End(), width); }
    // What drawing the outline covers, antialiased edge included.
    static QRect Bounds(const QPainterPath& outline);
    static void Paint(QPainter& painter, const QPainterPath& outline, QRgb color);

  private:
    Kind m_kind = Kind::Line;
    QPointF m_from, m_to;
    bool m_bDragging = false;
    bool m_bShift = false;
};

} // namespace pavix::overlay
