// Screen mode over a real X screen: the overlay freezes what the screen
// shows, a stroke made with real (XTest) mouse input lands on it, and a
// screenshot shows the snapshot with the stroke.
#include "overlay/CDlgTeach.h"
#include "platform/Screen.h"
#include "platform/XTestInjector.h"

#include <QApplication>
#include <QEventLoop>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <gtest/gtest.h>

namespace pavix::overlay {
namespace {

void Pump(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// A window covering the screen, teal with a yellow square.
class PatternWindow : public QWidget {
  public:
    PatternWindow() : QWidget(nullptr, Qt::FramelessWindowHint) {}

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor(0, 128, 128));
        p.fillRect(200, 200, 100, 100, QColor(255, 255, 0));
    }
};

int Units(int pixel, int extent) {
    return static_cast<int>(((2LL * pixel + 1) * 65536) / (2LL * extent));
}

QRgb Rgb(const QImage& image, int x, int y) {
    return image.pixel(x, y) & 0xFFFFFFu;
}

// A Qt application on the real X screen whose input goes out through XTest.
class OverlayScreen : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        ASSERT_TRUE(m_injector.Open());
        SetInjector(&m_injector);
    }
    void TearDown() override { SetInjector(nullptr); }

    int m_argc = 1;
    char m_name[16] = "overlay_x_test";
    char* m_argv[2] = {m_name, nullptr};
    QApplication m_app{m_argc, m_argv};
    XTestInjector m_injector;
};

TEST_F(OverlayScreen, StrokeOverRealSnapshot) {

    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = WorkArea();
    PatternWindow pattern;
    pattern.setGeometry(screen->geometry());
    pattern.show();
    Pump(500);

    {
        CDlgTeach overlay;
        overlay.Create();
        overlay.OnCommand(ID_RED_PENCIL);
        ASSERT_EQ(overlay.Mode(), MODE_SCREEN);
        Pump(kScreenSettleMs + 300);
        ASSERT_FALSE(overlay.ScreenModeSettling());
        ASSERT_TRUE(overlay.isVisible());
        EXPECT_EQ(Rgb(overlay.Canvas(), 250 - area.x(), 250 - area.y()), 0xFFFF00u);
        EXPECT_EQ(Rgb(overlay.Canvas(), 50 - area.x(), 150 - area.y()), 0x008080u);
        // The snapshot is frozen: the window underneath may change freely.
        pattern.hide();
        Pump(400);

        const QRect g = screen->geometry();
        auto moveTo = [&](int x, int y) {
            m_injector.SendInput(InputRecord::Mouse(Units(x, g.width()), Units(y, g.height()),
                                                    MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, 0));
            Pump(15);
        };
        moveTo(100, 600);
        m_injector.SendInput(InputRecord::Mouse(0, 0, MOUSEEVENTF_LEFTDOWN, 0));
        Pump(15);
        for (int x = 100; x <= 700; x += 25)
            moveTo(x, 600);
        m_injector.SendInput(InputRecord::Mouse(0, 0, MOUSEEVENTF_LEFTUP, 0));
        Pump(300);

        EXPECT_EQ(Rgb(overlay.Canvas(), 400 - area.x(), 600 - area.y()), 0xFF0000u);
        const QImage shot = screen->grabWindow(0).toImage();
        EXPECT_EQ(Rgb(shot, 400, 600), 0xFF0000u);
        EXPECT_EQ(Rgb(shot, 250, 250), 0xFFFF00u);
        EXPECT_EQ(Rgb(shot, 50, 150), 0x008080u);
        EXPECT_EQ(Rgb(shot, 400, 620), 0x008080u);

        // Off drops the native window with its backing store; the next mode
        // makes a new one that is seen and takes the mouse.
        overlay.TurnOff();
        Pump(300);
        EXPECT_FALSE(overlay.HasNativeWindow());
        EXPECT_NE(Rgb(screen->grabWindow(0).toImage(), 400, 600), 0xFF0000u);
        overlay.OnCommand(ID_WHITEBOARD);
        Pump(500);
        ASSERT_TRUE(overlay.isVisible());
        ASSERT_TRUE(overlay.HasNativeWindow());
        overlay.OnCommand(ID_RED_PENCIL);
        moveTo(100, 500);
        m_injector.SendInput(InputRecord::Mouse(0, 0, MOUSEEVENTF_LEFTDOWN, 0));
        Pump(15);
        for (int x = 100; x <= 700; x += 25)
            moveTo(x, 500);
        m_injector.SendInput(InputRecord::Mouse(0, 0, MOUSEEVENTF_LEFTUP, 0));
        Pump(300);
        EXPECT_EQ(Rgb(overlay.Canvas(), 400 - area.x(), 500 - area.y()), 0xFF0000u);
        const QImage again = screen->grabWindow(0).toImage();
        EXPECT_EQ(Rgb(again, 400, 500), 0xFF0000u);
        const QPoint blank(400 - area.x(), 560 - area.y());
        EXPECT_EQ(Rgb(again, 400, 560), Rgb(overlay.Shown(), blank.x(), blank.y()));
    }
}

// The laser follows real pointer moves on the screen and is gone from it a
// second later, while the picture underneath never changes.
TEST_F(OverlayScreen, LaserLeavesNothingOnTheScreen) {
    {
        CDlgTeach overlay;
        overlay.Create();
        overlay.OnCommand(ID_WHITEBOARD);
        overlay.OnOverlayCommand(OVERLAY_LASER);
        Pump(500);
        ASSERT_TRUE(overlay.isVisible());
        ASSERT_TRUE(overlay.Laser().IsOn());
        const QImage canvas = overlay.Canvas();

        const QRect g = QGuiApplication::primaryScreen()->geometry();
        const QRect area = overlay.WorkAreaRect();
        for (int x = 300; x <= 500; x += 20) {
            m_injector.SendInput(InputRecord::Mouse(Units(x, g.width()), Units(400, g.height()),
                                                    MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, 0));
            Pump(15);
        }
        Pump(30);
        auto lit = [&](const QImage& shot) {
            int n = 0;
            for (int y = 394; y <= 406; ++y)
                for (int x = 494; x <= 506; ++x)
                    n += qRed(shot.pixel(x, y)) > 200 && qGreen(shot.pixel(x, y)) < 150;
            return n;
        };
        const QImage during = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        EXPECT_GT(lit(during), 10);
        Pump(1000);
        EXPECT_FALSE(overlay.Laser().Visible());
        EXPECT_FALSE(overlay.Laser().FadeTimerRunning());
        const QImage after = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        EXPECT_EQ(lit(after), 0);
        const QPoint at(500 - area.x(), 400 - area.y());
        EXPECT_EQ(Rgb(after, 500, 400), Rgb(overlay.Shown(), at.x(), at.y()));
        EXPECT_EQ(overlay.Canvas(), canvas);
    }
}

// A window covering the screen in which every pixel differs from its
// neighbours, so a piece of picture moved to the wrong place shows.
class BusyWindow : public QWidget {
  public:
    BusyWindow() : QWidget(nullptr, Qt::FramelessWindowHint) {}

  protected:
    void paintEvent(QPaintEvent*) override {
        QImage image(size(), QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                line[x] = qRgb(x & 255, y & 255, (x * 7 + y * 13) & 255);
        }
        QPainter(this).drawImage(0, 0, image);
    }
};

// The full-screen magnifier dragged around (the window moves what it shows
// and paints only what comes into view) leaves on the screen exactly what a
// full repaint of the lens shows, at a scale the window divides by and at
// one it does not.
TEST_F(OverlayScreen, MovedMagnifierShowsWhatAFullRepaintShows) {
    QScreen* screen = QGuiApplication::primaryScreen();
    BusyWindow busy;
    busy.setGeometry(screen->geometry());
    for (int scale : {2, 3, 4}) {
        SCOPED_TRACE(scale);
        busy.show();
        Pump(500);
        CDlgTeach overlay;
        overlay.Create();
        overlay.OnCommand(ID_RED_PENCIL);
        Pump(kScreenSettleMs + 300);
        busy.hide(); // the program's own windows are kept above the overlay
        overlay.Magnifier().Settings().scale = scale;
        overlay.OnCommand(ID_MAGNIFIER);
        Pump(100);
        const QPoint c(overlay.Width() / 2, overlay.Height() / 2);
        // Small and large steps on both axes, into a corner where the
        // source stops at the picture's edge, and back.
        const QPoint path[] = {c + QPoint(1, 0),
                               c + QPoint(1, 3),
                               c + QPoint(-40, 17),
                               c + QPoint(-41, 90),
                               c + QPoint(300, 250),
                               QPoint(5, 5),
                               QPoint(1, 2),
                               c + QPoint(-7, -300),
                               c + QPoint(-500, 10),
                               c + QPoint(-499, 12),
                               c};
        overlay.OnLButtonDown(c);
        for (const QPoint& p : path) {
            overlay.OnMouseMove(p);
            Pump(40); // each move reaches the screen before the next
        }
        overlay.OnLButtonUp(c);
        Pump(100);
        const QImage shown = screen->grabWindow(overlay.winId()).toImage();
        const QImage full = overlay.Shown().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(shown.size(), full.size());
        int wrong = 0;
        for (int y = 0; y < full.height(); ++y)
            for (int x = 0; x < full.width(); ++x)
                wrong += Rgb(shown, x, y) != Rgb(full, x, y);
        EXPECT_EQ(wrong, 0);
    }
}

} // namespace
} // namespace pavix::overlay
