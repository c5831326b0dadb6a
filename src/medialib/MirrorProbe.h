#pragma once
// Whether the screen can be recorded, answered without the recorder: the
// program asks at start-up (to show its Video button) and loads the media
// library only when a recording or a snapshot needs it.
typedef struct _XDisplay Display;

namespace velora {

// The X server's root can be mirrored: MIT-SHM and a 24-bit true-colour root.
bool RootIsMirrorable(Display* dpy);
// This session's screen can be recorded: in a Wayland session the portal
// offers ScreenCast, else the X server can be mirrored.
bool ScreenCanBeMirrored(bool waylandSession);

} // namespace velora
