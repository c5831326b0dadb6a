#pragma once
// The X display Qt's own connection uses (null off X11, as on the offscreen
// platform), for the small X11 helpers of this folder: requests on the same
// connection stay in order with Qt's own for the same windows.
struct _XDisplay;

namespace pavix {

_XDisplay* QtX11Display();

} // namespace pavix
