#include "platform/MessageBox.h"

#include <QMessageBox>

#include <atomic>

namespace pavix {
namespace {
std::atomic<MessageBoxHook> g_hook{nullptr};

QMessageBox::Icon IconOf(unsigned style) {
    switch (style & 0xF0) {
    case MB_ICONERROR:
        return QMessageBox::Critical;
    case MB_ICONQUESTION:
        return QMessageBox::Question;
    case MB_ICONEXCLAMATION:
        return QMessageBox::Warning;
    case MB_ICONINFORMATION:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}
} // namespace

void SetMessageBoxHook(MessageBoxHook hook) {
    g_hook.store(hook);
}

int MessageBox(QWidget* parent, const QString& text, const QString& caption, unsigned style) {
    if (MessageBoxHook hook = g_hook.load())
        return hook(text, caption, style);

    QMessageBox box(IconOf(style), caption, text, QMessageBox::NoButton, parent);
    switch (style & 0x0F) {
    case MB_OKCANCEL:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        break;
    case MB_YESNO:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        break;
    default:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    }
    if (style & MB_TOPMOST)
        box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    switch (box.exec()) {
    case QMessageBox::Ok:
        return IDOK;
    case QMessageBox::Yes:
        return IDYES;
    case QMessageBox::No:
        return IDNO;
    default:
        return (style & 0x0F) == MB_OK ? IDOK : IDCANCEL; // closing a plain box is OK
    }
}

} // namespace pavix
