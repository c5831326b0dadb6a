#pragma once
// Message boxes with the classic style bits, shown through Qt.
#include <QString>

#include <functional>

class QWidget;

namespace pavix {

enum : unsigned {
    MB_OK = 0x0000,
    MB_OKCANCEL = 0x0001,
    MB_YESNO = 0x0004,
    MB_ICONERROR = 0x0010,
    MB_ICONQUESTION = 0x0020,
    MB_ICONEXCLAMATION = 0x0030,
    MB_ICONINFORMATION = 0x0040,
    MB_TOPMOST = 0x40000,
};
enum : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

// A box with text, shown with open(): nothing runs inside this call, and
// done (if set) gets IDOK, IDCANCEL, IDYES or IDNO from the event loop once
// the user has answered. While the same box (title, text and buttons) is
// still open no second one is shown: that one is raised and its answer goes
// to every asker. Returns the box (null while a test hook answers); deleting
// it drops the answer.
QWidget* ShowMessageBox(QWidget* parent, const QString& text, const QString& caption,
                        unsigned style, std::function<void(int answer)> done = {});

// Tests answer boxes without a screen: while a hook is set, it is called
// instead of showing anything, and its result is the answer.
using MessageBoxHook = int (*)(const QString& text, const QString& caption, unsigned style);
void SetMessageBoxHook(MessageBoxHook hook);

} // namespace pavix
