#pragma once
// The calibration target: a cross with a filled dot, grey when idle and
// green while it blinks on.
#include <QPoint>

class QPainter;

namespace pavix {

struct MarkSize {
    int halfLength; // each bar runs from -halfLength to +halfLength
    int halfWidth;  // each bar is 2 * halfWidth + 1 wide
    int radius;     // the dot is 2 * radius + 1 across
};

constexpr MarkSize kPadMark{20, 1, 4};
constexpr MarkSize kBoardMark{50, 2, 9};

void DrawTargetMark(QPainter& painter, QPoint centre, const MarkSize& size, bool on);

} // namespace pavix
