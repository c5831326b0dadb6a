#pragma once
// The tablet's own X connections beside Qt's (the raw mouse, the stacking
// watch), opened by name or from $DISPLAY.
#include <QString>

struct _XDisplay;

namespace tablet {

// Null without that display. Errors about windows and devices that vanished
// between two requests are ignored from then on: Xlib's default handler
// would end the program.
_XDisplay* OpenXConnection(const QString& displayName);

} // namespace tablet
