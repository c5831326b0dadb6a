#pragma once
// Keeps the program's own windows above its overlay on every window manager.
//
// A frameless window the size of the monitor goes into some window managers'
// full-screen layer (openbox), where raising another window cannot lift it
// over the overlay; a window transient for the overlay is stacked above it in
// any layer. So while the overlay is up, every window of ours that shows is
// made transient for it. In a Wayland session the overlay bypasses the window
// manager, and the compositor stacks such windows in the order they are mapped
// and ignores raises: there our windows bypass it too, and those already
// shown are mapped again once the overlay has drawn itself.
#include <Qt>

class QWidget;

namespace pavix {

// The flags of the small windows that float above everything else: the tool
// bar, the message windows, the clock and the recording time. (They keep off
// task bars through SetSkipTaskbar.)
Qt::WindowFlags FloatingWindowFlags();

// The overlay names itself once; from then on its showing and hiding decide
// when the program's other windows are kept above it. Null forgets it.
void SetCoverWindow(QWidget* cover);
// True while the cover is shown.
bool CoverShown();
// After the cover has been raised: raises our shown windows over it again.
void RaiseOverCover();

} // namespace pavix
