/*
 * Sends mouse events straight to a widget and collects the message boxes a test would otherwise
 * have to answer. BoxRecorder installs a static hook that adds to one list shared by all
 * recorders. Two must not overlap: a new one empties the list, and the first to go takes the hook
 * away.
 */
#pragma once
// One QApplication for the shell tests, and a message box recorder.
#include "app/AppTestSupport.h"
#include "platform/MessageBox.h"

#include <QApplication>
#include <QMouseEvent>
#include <QString>
#include <QWidget>

#include <vector>

namespace shelltest {

using apptest::App;

struct ShownBox {
    QString text;
    QString caption;
    unsigned style;
};

// Records every message box instead of showing it, while in scope.
class BoxRecorder {
  public:
    BoxRecorder() {
        Boxes().clear();
        pavix::SetMessageBoxHook(&Record);
    }
    ~BoxRecorder() { pavix::SetMessageBoxHook(nullptr); }
    const std::vector<ShownBox>& Shown() const { return Boxes(); }

  private:
    static std::vector<ShownBox>& Boxes() {
        static std::vector<ShownBox> boxes;
        return boxes;
    }
    // Answers OK at once, so the code that asked goes on without waiting.
    static int Record(const QString& text, const QString& caption, unsigned style) {
        Boxes().push_back({text, caption, style});
        return pavix::IDOK;
    }
};

inline void Click(QWidget* w, QPoint at, QEvent::Type type) {
    QMouseEvent e(type, QPointF(at), QPointF(w->mapToGlobal(at)), Qt::LeftButton,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                  Qt::NoModifier);
    // sendEvent delivers directly, so the handlers have run on return and the event can live on
    // the stack.
    QApplication::sendEvent(w, &e);
}

inline void LeftClick(QWidget* w, QPoint at = QPoint(2, 2)) {
    Click(w, at, QEvent::MouseButtonPress);
    Click(w, at, QEvent::MouseButtonRelease);
}

} // namespace shelltest
