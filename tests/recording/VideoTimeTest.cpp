/*
 * Tests the small recording clock window without a real timer: calling OnTick by hand stands for
 * one second passing, and Text gives the result. The drawing tests read pixels from the background
 * and from the composed image, and the last window test checks placement and resistance to
 * closing. Each test calls App first, because Qt widgets need an application object.
 */
#include "recording/CDlgVideoTime.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScreen>
#include <gtest/gtest.h>

namespace {

QApplication& App() {
    static int argc = 1;
    static char name[] = "recording_tests";
    static char* argv[] = {name, nullptr};
    // Left alive to the end: tearing Qt down after main has returned crashes.
    if (!QCoreApplication::instance())
        new QApplication(argc, argv);
    return *qobject_cast<QApplication*>(QCoreApplication::instance());
}

} // namespace

TEST(VideoTime, CountsUpFromZeroAndFormatsText) {
    App();
    CDlgVideoTime window;
    EXPECT_EQ(window.Text(), "Video 00:00:00");
    // 3725 ticks are 1 * 3600 + 2 * 60 + 5, so each of the three fields has a different value and
    // a swap would show.
    for (int i = 0; i < 3725; ++i)
        window.OnTick();
    EXPECT_EQ(window.Text(), "Video 01:02:05");
    window.ResetElapsed();
    EXPECT_EQ(window.Text(), "Video 00:00:00");
}

TEST(VideoTime, BackgroundIsBlueGradientWithWhiteText) {
    App();
    const QImage bg = CDlgVideoTime::MakeBackground();
    ASSERT_EQ(bg.size(), QSize(110, 20));
    // Red rises from 64 at the left edge to about 80 at the right, with a tolerance of 1 for
    // rounding. Green is sampled on the top row and blue on the bottom row.
    EXPECT_EQ(QColor(bg.pixel(0, 10)).red(), 64);
    EXPECT_NEAR(QColor(bg.pixel(109, 10)).red(), 80, 1);
    EXPECT_EQ(QColor(bg.pixel(55, 0)).green(), 128);
    EXPECT_EQ(QColor(bg.pixel(55, 19)).blue(), 255);

    CDlgVideoTime window;
    const QImage canvas = window.Compose();
    int white = 0;
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x)
            white += QColor(canvas.pixel(x, y)).red() > 200;
    EXPECT_GT(white, 20);
    // Nothing is drawn above and left of the text's corner at (2, 2).
    EXPECT_EQ(canvas.pixel(0, 0), bg.pixel(0, 0));
    EXPECT_EQ(canvas.pixel(1, 1), bg.pixel(1, 1));
}

TEST(VideoTime, HiddenTopCentreAndKeyboardCannotCloseIt) {
    App();
    CDlgVideoTime window;
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.size(), QSize(110, 20));
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // Centres the 110 pixel window in the available area, with a single division at the end. An
    // area starting at 0 and 1920 wide gives (1920 - 110) / 2 = 905.
    EXPECT_EQ(window.pos(), QPoint((2 * area.left() + area.width() - 110) / 2, area.top()));
    EXPECT_TRUE(window.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(window.windowTitle(), " [ Time ] ");

    window.show();
    // Escape rejects an ordinary QDialog and Return can press its default button, so these are the
    // keys that might dismiss the window.
    for (int key : {int(Qt::Key_Escape), int(Qt::Key_Return)}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(&window, &press);
    }
    // close() returns false when the window ignores the close event.
    EXPECT_FALSE(window.close());
    EXPECT_TRUE(window.isVisible());
}

TEST(VideoTime, ResetStartsTheShownTimeFromZero) {
    App();
    CDlgVideoTime window;
    // 70 ticks carry over into the minutes, so the reset has to clear more than the seconds.
    for (int i = 0; i < 70; ++i)
        window.OnTick();
    EXPECT_EQ(window.Text(), "Video 00:01:10");
    window.ResetElapsed();
    EXPECT_EQ(window.Text(), "Video 00:00:00");
}
