#pragma once
// One box per question: a box asked for while an identical one (same title,
// text and buttons) is still open would only pile up on the screen over it.
// Holds no state of its own, so the media library may use it too.
#include <QMessageBox>

namespace pavix {

// The open box that already asks this; null when there is none.
QMessageBox* OpenMessageBoxLike(const QString& caption, const QString& text,
                                QMessageBox::StandardButtons buttons);

} // namespace pavix
