// The catcher below a shaped window on a real X screen: the pointer going
// between the window's ink and the catcher is no leave or enter to Qt, and
// the catcher takes the moves over the gaps; going on to another window of
// ours still is.
#include "platform/InputCatcher.h"
#include "platform/WindowShape.h"
#include "platform/XTestInjector.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

namespace pavix {
namespace {

void Pump(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

class Counted : public QWidget {
  public:
    Counted() : QWidget(nullptr, Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint) {}
    int enters = 0, leaves = 0;

  protected:
    bool event(QEvent* e) override {
        enters += e->type() == QEvent::Enter;
        leaves += e->type() == QEvent::Leave;
        return QWidget::event(e);
    }
};

TEST(InputCatcherX, CrossingsWithTheCatcherStayFromQt) {
    int argc = 1;
    char name[] = "input_catcher_x";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    XTestInjector injector;
    ASSERT_TRUE(injector.Open());

    Counted above, other;
    above.setGeometry(0, 0, 400, 300);
    other.setGeometry(500, 0, 100, 100);
    ShapeToNothing(&above);
    const QRect ink(0, 0, 100, 300);
    ReshapeArea(&above, std::span(&ink, 1), {});
    above.show();
    other.show();
    int caught = 0;
    CInputCatcher catcher([&](const CaughtPointer& p) { caught += p.kind == CaughtPointer::Move; });
    catcher.Cover(QRect(0, 0, 400, 300), &above);
    const auto moveTo = [&](int x, int y) {
        injector.SetCursorPos(x, y);
        Pump(150);
    };
    moveTo(50, 50);
    ASSERT_GE(above.enters, 1);
    above.enters = above.leaves = 0;

    for (int y = 60; y < 100; y += 10) {
        moveTo(200, y); // a gap: the catcher
        moveTo(50, y);  // the ink
    }
    EXPECT_EQ(above.enters, 0);
    EXPECT_EQ(above.leaves, 0);
    EXPECT_GE(caught, 4);

    moveTo(200, 120);
    moveTo(550, 50); // from the catcher on to another window
    EXPECT_EQ(other.enters, 1);
    moveTo(50, 50); // back on the ink: an enter Qt is told
    EXPECT_EQ(above.enters, 1);
    catcher.Uncover();
}

} // namespace
} // namespace pavix
