#pragma once
// The overlay's cursors, drawn in code: pens by colour, the colour pencil,
// eraser, magnifier, focus lamp and the curtain's move arrow.
#include <QColor>
#include <QCursor>
#include <QIcon>

namespace pavix::overlay {

// The pen cursor of a colour, or -1 when the colour has none of its own.
int PenCursorId(QRgb color);
// The cursor picture of a CursorId (OverlayDefs.h); the arrow for any other.
QCursor OverlayCursor(int id);
// The overlay window's icon, the program's own (kAppIconId in the app): a
// pen over a tablet.
QIcon OverlayIcon();

} // namespace pavix::overlay
