#pragma once
// Whether the screen can be recorded, answered without the recorder: the
// program asks at start-up (to show its Video button) and loads the media
// library only when a recording or a snapshot needs it.
#include <functional>

typedef struct _XDisplay Display;
class QObject;

namespace velora {

// The X server's root can be mirrored: MIT-SHM and a 24-bit true-colour root.
bool RootIsMirrorable(Display* dpy);
// This session's screen can be recorded: in a Wayland session the portal
// offers ScreenCast, else the X server can be mirrored.
bool ScreenCanBeMirrored(bool waylandSession);
// For a Wayland session, without waiting for a portal that the bus may
// first have to start: answer hears on context's thread, later, never
// inside this call, whether the portal offers ScreenCast.
void AskPortalCanRecord(QObject* context, std::function<void(bool)> answer);

} // namespace velora
