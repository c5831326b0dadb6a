#pragma once
// Keeping windows on the work area: how much a window drawn at a fixed size
// must shrink to fit, and where it may stand so that all of it is reachable.
#include <QRect>
#include <QSizeF>

namespace pavix {

// The uniform scale (at most 1) at which natural fits room; 1 when either is empty.
qreal FitScale(const QSizeF& natural, const QSizeF& room);

// frame moved the least so that it lies inside area; a frame larger than the
// area keeps its size and has its top-left corner on the area's.
QRect KeepInside(const QRect& frame, const QRect& area);

// The work area of the screen under the middle of frame, else of the nearest
// screen; empty without screens.
QRect WorkAreaAround(const QRect& frame);

} // namespace pavix
