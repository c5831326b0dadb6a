#pragma once
// What the program takes from the media library, which it loads only when a
// recording, the recording settings or a snapshot first needs it (see
// MediaLoader.h). The library makes one of these through its C entry.
#include "recording/IRecorder.h"

#include <QImage>
#include <QRect>
#include <QStringList>

#include <functional>
#include <memory>

class IVeloraTarget;

class IMediaLibrary {
  public:
    // Where the screen-sharing portal's restore token is kept.
    struct TokenStore {
        std::function<QString()> load;
        std::function<void(const QString&)> save;
    };
    // A snapshot from the portal: done hears the area's picture later (a
    // null one on failure, which the failed hook of PortalGrabLater hears).
    using LaterGrab =
        std::function<void(const QRect& area, std::function<void(const QImage& picture)> done)>;

    // The screen recorder; nullptr when it cannot be made.
    virtual std::unique_ptr<IRecorder> MakeRecorder(IVeloraTarget* notify, TokenStore store) = 0;
    // Recordings a crash left in tempDir, turned into files in finalDir.
    virtual QStringList RecoverLeftovers(const QString& tempDir, const QString& finalDir) = 0;
    // The message the recorder posts its completions with.
    virtual unsigned CompletionMessage() = 0;
    // Snapshots through the desktop's portal (Wayland sessions); asking
    // hears what the desktop asks the user while a snapshot waits for it.
    virtual LaterGrab PortalGrabLater(std::function<void(const QString& error)> failed,
                                      std::function<void(const QString& note)> asking) = 0;

  protected:
    ~IMediaLibrary() = default; // the library's own, never deleted by the program
};

// The library's C entry: its one IMediaLibrary, which lives as long as the process.
extern "C" __attribute__((visibility("default"))) IMediaLibrary* pavix_media_library();

namespace pavix {
inline constexpr const char* kMediaLibraryFile = "libpavix_media.so";
inline constexpr const char* kMediaLibraryEntry = "pavix_media_library";
} // namespace pavix
