#pragma once
// Where other programs' fullscreen windows are: over one, the overlay covers
// the whole screen, not only the work area (a desktop's top bar hides there).
#include <QRect>

#include <vector>

namespace pavix {

// The shown windows the window manager lists as fullscreen, in the
// program's own coordinates; none off X11 or without such a window manager.
std::vector<QRect> FullscreenWindowRects();

} // namespace pavix
