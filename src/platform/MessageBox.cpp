#include "platform/MessageBox.h"

#include "platform/OpenMessageBox.h"
#include "platform/SessionKind.h"

#include <QMessageBox>
#include <QTimer>

#include <atomic>

namespace pavix {
namespace {
std::atomic<MessageBoxHook> g_hook{nullptr};

// The icon field is a number, not separate flags: 0x30 is the exclamation mark, though it contains
// the bits of 0x10 and 0x20. Hence the whole field is compared.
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

QMessageBox::StandardButtons ButtonsOf(unsigned style) {
    switch (style & 0x0F) {
    case MB_OKCANCEL:
        return QMessageBox::Ok | QMessageBox::Cancel;
    case MB_YESNO:
        return QMessageBox::Yes | QMessageBox::No;
    default:
        return QMessageBox::Ok;
    }
}

// In a Wayland session a fullscreen native window covers every X11 window
// the compositor manages: a box bypasses it so that it is never hidden.
Qt::WindowFlags BoxFlags() {
    Qt::WindowFlags flags = Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint;
    if (const Qt::WindowFlags above = AboveAllWindowFlags())
        flags |= above | Qt::WindowStaysOnTopHint;
    return flags;
}

// Cancel has no case of its own and reaches IDCANCEL through the default.
int AnswerOf(int button, unsigned style) {
    switch (button) {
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

} // namespace

void SetMessageBoxHook(MessageBoxHook hook) {
    g_hook.store(hook);
}

QWidget* ShowMessageBox(QWidget* parent, const QString& text, const QString& caption,
                        unsigned style, std::function<void(int)> done) {
    if (MessageBoxHook hook = g_hook.load()) {
        // Answered at once, but reported from the event loop as a real box would be.
        const int answer = hook(text, caption, style);
        if (done)
            QTimer::singleShot(0, [done = std::move(done), answer] { done(answer); });
        return nullptr;
    }
    const QMessageBox::StandardButtons buttons = ButtonsOf(style);
    // The same question asked again while it is open (an attempt repeated)
    // is the same question: whoever asked it hears the one answer.
    QMessageBox* box = OpenMessageBoxLike(caption, text, buttons);
    const bool open = box != nullptr;
    if (!open) {
        box = new QMessageBox(IconOf(style), caption, text, buttons, parent, BoxFlags());
        box->setAttribute(Qt::WA_DeleteOnClose);
        if (style & MB_TOPMOST)
            box->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    }
    QObject::connect(box, &QMessageBox::finished, box, [box, style, done = std::move(done)](int) {
        // finished() carries the dialog code; the clicked button tells the answer.
        const int button = box->standardButton(box->clickedButton());
        if (done)
            done(AnswerOf(button, style));
    });
    if (open) {
        box->raise();
        box->activateWindow();
        return box;
    }
    box->open();
    return box;
}

} // namespace pavix
