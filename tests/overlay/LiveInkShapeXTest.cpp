// A shaped live-ink window on a real X screen without a compositor: the
// window's bounding shape follows its ink as ink is added and taken away by
// repaints of parts of it.
#include "overlay/CLiveInk.h"
#include "platform/X11Display.h"

#include <QApplication>
#include <QEventLoop>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

// After gtest: Xlib's macros clash with its names.
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

namespace pavix::overlay {
namespace {

void Pump(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

class InkWindow : public QWidget {
  public:
    InkWindow() : QWidget(nullptr, Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint) {
        setAttribute(Qt::WA_TranslucentBackground);
        ink.fill(Qt::transparent);
    }
    QImage ink{200, 100, QImage::Format_ARGB32_Premultiplied};
    CLiveInk live{*this, [](const CaughtPointer&, QPoint) {}, [] {}};

  protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter p(this);
        live.PaintShaped(p, event->region(), ink, 1.0, nullptr);
    }
};

QRegion BoundingShape(QWidget& w) {
    Display* dpy = QtX11Display();
    int count = 0, ordering = 0;
    XRectangle* rects =
        XShapeGetRectangles(dpy, static_cast<Window>(w.winId()), ShapeBounding, &count, &ordering);
    QRegion r;
    for (int i = 0; i < count; ++i)
        r += QRect(rects[i].x, rects[i].y, rects[i].width, rects[i].height);
    if (rects)
        XFree(rects);
    return r;
}

TEST(LiveInkShapeX, TheShapeFollowsInkAddedAndTakenAway) {
    int argc = 1;
    char name[] = "live_ink_shape_x";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    InkWindow w;
    w.setGeometry(0, 0, 200, 100);
    w.live.Start();
    if (!w.live.Shaped())
        GTEST_SKIP() << "a compositing manager runs";
    w.live.BeforeShow();
    w.show();
    Pump(200);
    EXPECT_TRUE(BoundingShape(w).isEmpty());

    QPainter(&w.ink).fillRect(10, 10, 50, 20, Qt::red);
    w.update(0, 0, 100, 50);
    Pump(200);
    EXPECT_EQ(BoundingShape(w), QRegion(10, 10, 50, 20));

    // Part erased, more drawn elsewhere, each by a repaint of its own tile.
    QPainter(&w.ink).fillRect(120, 40, 30, 30, Qt::blue);
    {
        QPainter erase(&w.ink);
        erase.setCompositionMode(QPainter::CompositionMode_Clear);
        erase.fillRect(10, 10, 20, 20, Qt::transparent);
    }
    w.update(0, 0, 40, 40);
    w.update(110, 30, 60, 60);
    Pump(200);
    EXPECT_EQ(BoundingShape(w), QRegion(30, 10, 30, 20) + QRegion(120, 40, 30, 30));
    w.live.Stop();
}

} // namespace
} // namespace pavix::overlay
