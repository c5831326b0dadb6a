#include "platform/OpenMessageBox.h"

#include <QApplication>

namespace pavix {

QMessageBox* OpenMessageBoxLike(const QString& caption, const QString& text,
                                QMessageBox::StandardButtons buttons) {
    // A box being answered is hidden before it goes: it asks nothing any more.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w))
            if (box->isVisible() && box->windowTitle() == caption && box->text() == text &&
                box->standardButtons() == buttons)
                return box;
    return nullptr;
}

} // namespace pavix
