/*
 * Defines the pavix.overlay log category, which starts at warning level, and its warning about
 * missing artwork.
 */
#include "overlay/OverlayLog.h"

Q_LOGGING_CATEGORY(lcOverlay, "pavix.overlay", QtWarningMsg)

namespace pavix::overlay {

void WarnPictureMissing(int id, const char* what) {
    qCWarning(lcOverlay, "bug: picture :/pictures/%d.svg (%s) missing from the resources", id,
              what);
}

} // namespace pavix::overlay
