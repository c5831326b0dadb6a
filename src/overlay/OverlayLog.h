#pragma once
// pavix.overlay: the annotation overlay and its windows. Warnings show by
// default (a picture that could not be saved, a screen that gave no
// snapshot, artwork missing from the build); debug through QT_LOGGING_RULES.
// Nothing is logged per pen sample or per move.
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcOverlay)

namespace pavix::overlay {

// One warning for artwork the build left out: the window goes on without it.
void WarnPictureMissing(int id, const char* what);

} // namespace pavix::overlay
