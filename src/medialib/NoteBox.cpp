#include "medialib/NoteBox.h"

#include "medialib/MediaLog.h"
#include "platform/OpenMessageBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>
#include <atomic>

namespace {

std::atomic<NoteBoxHook> g_hook{nullptr};

// Shown without waiting for it, so the dialogs that use it never run a
// nested event loop.
void ShowWithoutWaiting(const QString& text, NoteStyle style) {
    const QString title = QStringLiteral("Note");
    // Told again while the same note is still open (an attempt repeated):
    // the open one says it already.
    if (QMessageBox* open = pavix::OpenMessageBoxLike(title, text, QMessageBox::Ok)) {
        open->raise();
        return;
    }
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    switch (style) {
    case NoteStyle::Information:
        icon = QMessageBox::Information;
        break;
    case NoteStyle::Exclamation:
        icon = QMessageBox::Warning;
        break;
    case NoteStyle::Stop:
        icon = QMessageBox::Critical;
        break;
    default:
        break;
    }
    auto* box = new QMessageBox(icon, title, text, QMessageBox::Ok, QApplication::activeWindow());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowFlag(Qt::WindowStaysOnTopHint);
    box->open();
}

} // namespace

void SetNoteBoxHook(NoteBoxHook hook) {
    g_hook = hook;
}

int NoteBox(const QString& text, NoteStyle style) {
    if (const auto hook = g_hook.load())
        return hook(text, style);
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app) {
        // A client without widgets still learns what went wrong, on
        // standard error as before.
        qCWarning(lcRecorder).noquote() << "Note:" << text;
        return 1;
    }
    if (QThread::currentThread() == app->thread())
        ShowWithoutWaiting(text, style);
    else
        QMetaObject::invokeMethod(app, [text, style] { ShowWithoutWaiting(text, style); });
    return 1;
}
