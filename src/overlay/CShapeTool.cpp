/*
 * Turns a drag into a filled outline. Begin fixes the start and kind, later moves replace the end,
 * and End applies the Shift constraint on request, so pressing or releasing Shift mid-drag takes
 * effect without a new move. Outline, Bounds and Paint are static and work on plain values,
 * independent of the drag in progress.
 */
#include "overlay/CShapeTool.h"

#include "overlay/OverlayDefs.h"

#include <QPainter>
#include <QPainterPathStroker>
#include <QtMath>

#include <algorithm>
#include <cmath>

namespace pavix::overlay {

namespace {
// The arrow's head grows with the line so that a wide arrow still shows its point.
qreal HeadLength(qreal width) {
    // Up to a width of 3.5 the head stays 14 long; a width of 10 gives 40.
    return std::max<qreal>(14.0, 4.0 * width);
}
constexpr qreal kHeadHalfAngle = M_PI / 7; // about 26 degrees each side
} // namespace

CShapeTool::Kind CShapeTool::KindOfTool(int tool) {
    switch (tool) {
    case TOOL_ARROW:
        return Kind::Arrow;
    case TOOL_RECTANGLE:
        return Kind::Rectangle;
    case TOOL_ELLIPSE:
        return Kind::Ellipse;
    default:
        // Any other tool value falls back to a line.
        return Kind::Line;
    }
}

void CShapeTool::Begin(Kind kind, QPointF at) {
    m_kind = kind;
    m_from = at;
    m_to = at;
    m_bDragging = true;
}

QPointF CShapeTool::End() const {
    if (!m_bShift)
        return m_to;
    const qreal dx = m_to.x() - m_from.x(), dy = m_to.y() - m_from.y();
    if (m_kind == Kind::Rectangle || m_kind == Kind::Ellipse) {
        // Square or round: the longer side wins, each keeping its direction.
        const qreal side = std::max(std::abs(dx), std::abs(dy));
        // A drag of (30, -50) becomes (50, -50). With dx = 0 copysign yields a positive side, so a
        // drag straight down still gives a square, to the right.
        return m_from + QPointF(std::copysign(side, dx), std::copysign(side, dy));
    }
    // A line keeps its length along the nearest multiple of 45 degrees.
    const qreal step = M_PI / 4;
    // Rounding the angle in steps picks the direction: a drag of (100, 30) is 0.37 steps, so it
    // snaps to 0 and ends at (104, 0), its full length of 104.4 rounded to whole units.
    const qreal angle = std::round(std::atan2(dy, dx) / step) * step;
    const qreal length = std::hypot(dx, dy);
    return m_from +
           QPointF(std::round(length * std::cos(angle)), std::round(length * std::sin(angle)));
}

QPainterPath CShapeTool::Outline(Kind kind, QPointF a, QPointF b, qreal width) {
    const qreal w = std::max<qreal>(width, 1.0);
    QPainterPathStroker stroker;
    stroker.setWidth(w);
    QPainterPath figure;
    switch (kind) {
    case Kind::Line:
        stroker.setCapStyle(Qt::RoundCap);
        figure.moveTo(a);
        figure.lineTo(b);
        return stroker.createStroke(figure);
    case Kind::Arrow: {
        const qreal length = std::hypot(b.x() - a.x(), b.y() - a.y());
        if (length <= 0)
            return {};
        const qreal angle = std::atan2(b.y() - a.y(), b.x() - a.x());
        // An arrow shorter than its head gets a head of its own length, so the head never reaches
        // back past the start.
        const qreal head = std::min(HeadLength(width), length);
        const auto back = [&](qreal turn) {
            return b - QPointF(head * std::cos(angle + turn), head * std::sin(angle + turn));
        };
        // The shaft ends inside the head, so its cap never shows past the point.
        const qreal shaft = length - head * std::cos(kHeadHalfAngle) / 2;
        stroker.setCapStyle(Qt::FlatCap);
        // With length 100 and width 4 the head is 16 and the shaft stops at about 92.8, halfway
        // between the head's base at 85.6 and the point.
        figure.moveTo(a);
        figure.lineTo(a + QPointF(shaft * std::cos(angle), shaft * std::sin(angle)));
        QPainterPath outline = stroker.createStroke(figure);
        QPainterPath tip;
        tip.addPolygon(QPolygonF{b, back(kHeadHalfAngle), back(-kHeadHalfAngle), b});
        tip.closeSubpath();
        // Uniting shaft and head removes their overlap, which would otherwise be a separate area
        // within the path.
        return outline.united(tip);
    }
    case Kind::Rectangle:
        stroker.setJoinStyle(Qt::MiterJoin);
        // A drag up or to the left gives a negative width or height, which normalized turns
        // positive.
        figure.addRect(QRectF(a, b).normalized());
        return stroker.createStroke(figure);
    case Kind::Ellipse:
        figure.addEllipse(QRectF(a, b).normalized());
        return stroker.createStroke(figure);
    }
    return {};
}

QRect CShapeTool::Bounds(const QPainterPath& outline) {
    if (outline.isEmpty())
        return {};
    // The box is rounded outwards to whole pixels, then widened by 2 on each side for the
    // antialiased edge.
    return outline.boundingRect().toAlignedRect().adjusted(-2, -2, 2, 2);
}

void CShapeTool::Paint(QPainter& painter, const QPainterPath& outline, QRgb color) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // fromRgba keeps the colour's alpha; building a QColor straight from a QRgb would make it
    // opaque.
    painter.fillPath(outline, QColor::fromRgba(color));
    painter.restore();
}

} // namespace pavix::overlay
