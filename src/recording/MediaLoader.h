#pragma once
// Loads the media library (FFmpeg, PipeWire, ALSA and the recorder) on first
// use, so that a start does not pay for it. A load that fails is tried again
// on the next use; the program works on without recording meanwhile.
#include <QString>

class IMediaLibrary;

namespace pavix {

// The media library, loaded now if need be; nullptr, and why in error (if
// given), when it cannot be loaded. On the UI thread.
IMediaLibrary* LoadMediaLibrary(QString* error = nullptr);
// The media library if it is loaded already, else nullptr; loads nothing.
IMediaLibrary* LoadedMediaLibrary();

} // namespace pavix
