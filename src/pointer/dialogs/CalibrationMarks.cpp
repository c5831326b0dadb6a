/*
 * Paints one calibration target, two crossed bars with the dot on top, and leaves the painter's
 * state as it was.
 */
#include "pointer/dialogs/CalibrationMarks.h"

#include <QColor>
#include <QPainter>

namespace pavix {

void DrawTargetMark(QPainter& painter, QPoint c, const MarkSize& s, bool on) {
    const QColor off(64, 64, 64);
    const QColor cross = on ? QColor(64, 192, 64) : off;
    const QColor dot = on ? QColor(64, 255, 64) : off;
    // Odd sizes centre the mark on a pixel: halfLength 50 gives 101 pixels, from 50 before the
    // centre to 50 after.
    const int length = 2 * s.halfLength + 1;
    const int width = 2 * s.halfWidth + 1;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.fillRect(QRect(c.x() - s.halfWidth, c.y() - s.halfLength, width, length), cross);
    painter.fillRect(QRect(c.x() - s.halfLength, c.y() - s.halfWidth, length, width), cross);
    painter.setBrush(dot);
    const int d = 2 * s.radius + 1;
    painter.drawEllipse(QRectF(c.x() - s.radius, c.y() - s.radius, d, d));
    painter.restore();
}

} // namespace pavix
