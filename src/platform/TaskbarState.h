#pragma once
// Keeps a tool window off task bars and pagers: a tool window alone does not
// keep every task bar from listing it, so the window manager is told with the
// skip-taskbar and skip-pager states too.
#include <QtGui/qwindowdefs.h>

class QWidget;

namespace pavix {

// For a window about to be mapped (call it each time before it is shown: the
// window manager drops the state of a withdrawn window). Does nothing off X11.
void SetSkipTaskbar(WId window);
// The same for a widget's window, from its showEvent (then not mapped yet),
// and once more from the window manager once it is mapped.
void SetSkipTaskbar(QWidget* window);

} // namespace pavix
