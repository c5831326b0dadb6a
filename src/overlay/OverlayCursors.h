#pragma once
// The overlay's cursors, drawn in code: pens by colour, the colour pencil,
// eraser, magnifier, focus lamp and the curtain's move arrow.
#include <QColor>
#include <QCursor>
#include <QIcon>

namespace pavix::overlay {

// The cursor of a pen colour (red, green and blue only), or -1 when the
// colour has none.
int PenCursorId(QRgb color);
// The cursor picture of a resource id 439 .. 454 or 1063.
QCursor OverlayCursor(int id);
// Icon 181: the overlay window's icon, a pen over a tablet.
QIcon OverlayIcon();

} // namespace pavix::overlay
