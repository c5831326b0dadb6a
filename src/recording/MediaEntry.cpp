// The media library as the program loads it: velora's recorder behind
// IRecorder, its recovery of leftovers and its portal snapshots.
#include "medialib/PortalMirror.h"
#include "medialib/PortalSnapshot.h"
#include "medialib/velora.h"
#include "recording/CVncRecorder.h"
#include "recording/MediaLibrary.h"

#include <new>

namespace {

class VeloraMedia final : public IMediaLibrary {
  public:
    std::unique_ptr<IRecorder> MakeRecorder(IVeloraTarget* notify, TokenStore store) override {
        return std::unique_ptr<IRecorder>(new (std::nothrow) CVncRecorder(
            notify, CPortalMirror::TokenStore{std::move(store.load), std::move(store.save)}));
    }
    QStringList RecoverLeftovers(const QString& tempDir, const QString& finalDir) override {
        return CVncCapture::RecoverLeftovers(tempDir, finalDir);
    }
    unsigned CompletionMessage() override { return CVncCapture::UM_KELO_CAPTURE_REG_MSG; }
    LaterGrab PortalGrabLater(std::function<void(const QString& error)> failed,
                              std::function<void(const QString& note)> asking) override {
        return velora::PortalGrabLater(std::move(failed), std::move(asking));
    }
};

} // namespace

IMediaLibrary* pavix_media_library() {
    static VeloraMedia media;
    return &media;
}
