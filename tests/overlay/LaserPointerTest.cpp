// The laser pointer: a dot and trail that fade away, repainting only where
// they are, drawn on the window only; and its command in the overlay.
#include "OverlayTestSupport.h"

#include "overlay/CLaserPointer.h"

#include <QPainter>

namespace pavix::overlay::test {
namespace {

// Lit by the laser, over black or the grey test screen.
bool Lit(QRgb c) {
    return qRed(c) > 150;
}

class LaserTest : public ::testing::Test {
  protected:
    LaserTest() { App(); }
    QImage Painted() {
        QImage image(400, 300, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        QPainter p(&image);
        m_laser.Paint(p);
        return image;
    }
    TestClock m_clock{5000};
    QList<QRect> m_repaints;
    CLaserPointer m_laser{[this](const QRect& r) { m_repaints.append(r); }};
};

TEST_F(LaserTest, OffFollowsNothingAndRunsNoTimer) {
    m_laser.MoveTo({100, 100});
    EXPECT_FALSE(m_laser.Visible());
    EXPECT_FALSE(m_laser.FadeTimerRunning());
    EXPECT_TRUE(m_repaints.isEmpty());
    m_laser.SetOn(true);
    EXPECT_FALSE(m_laser.FadeTimerRunning()); // on, but nothing to fade yet
}

TEST_F(LaserTest, DotAndTrailFollowThePenAndRepaintOnlyThere) {
    m_laser.SetOn(true);
    for (int i = 0; i <= 10; ++i) {
        m_clock.Advance(10);
        m_laser.MoveTo(QPointF(100 + 10 * i, 150));
    }
    EXPECT_TRUE(m_laser.FadeTimerRunning());
    const QRect near = QRect(100, 150, 100, 0).adjusted(-20, -20, 20, 20);
    for (const QRect& r : m_repaints)
        EXPECT_TRUE(near.contains(r)) << r.x() << "," << r.y() << " " << r.width();
    const QImage image = Painted();
    EXPECT_TRUE(Lit(image.pixel(200, 150)));       // the dot
    EXPECT_TRUE(Lit(image.pixel(185, 150)));       // the fresh trail
    EXPECT_EQ(image.pixel(200, 190), 0xFF000000u); // nothing beside it
    EXPECT_EQ(image.pixel(300, 150), 0xFF000000u);
}

TEST_F(LaserTest, FadesAwayWithinASecondOfTheLastMove) {
    m_laser.SetOn(true);
    m_laser.MoveTo({50, 50});
    m_clock.Advance(10);
    m_laser.MoveTo({80, 60});
    const QRect was = m_laser.Area();
    m_clock.Advance(CLaserPointer::kTrailMs);
    m_laser.Fade();
    EXPECT_TRUE(Lit(Painted().pixel(80, 60))); // the dot stays a while
    m_clock.Advance(CLaserPointer::kDotGoneMs);
    ASSERT_LT(CLaserPointer::kTrailMs + CLaserPointer::kDotGoneMs, 1000u);
    m_repaints.clear();
    m_laser.Fade();
    EXPECT_FALSE(m_laser.Visible());
    EXPECT_FALSE(m_laser.FadeTimerRunning());
    // Where it last was is repainted, so nothing of it stays on the window.
    QRegion repainted;
    for (const QRect& r : m_repaints)
        repainted += r;
    EXPECT_TRUE(repainted.contains(QRect(QPoint(80, 60), QSize(1, 1)).adjusted(-12, -12, 12, 12)));
    EXPECT_TRUE(was.contains(repainted.boundingRect()));
    const QImage image = Painted();
    EXPECT_EQ(image.pixel(80, 60), 0xFF000000u);
}

TEST_F(LaserTest, TurningOffWipesItAtOnce) {
    m_laser.SetOn(true);
    m_laser.MoveTo({50, 50});
    m_repaints.clear();
    m_laser.SetOn(false);
    EXPECT_FALSE(m_laser.Visible());
    EXPECT_FALSE(m_laser.FadeTimerRunning());
    ASSERT_FALSE(m_repaints.isEmpty());
    EXPECT_TRUE(m_repaints.first().contains(50, 50));
}

// ---- in the overlay ------------------------------------------------------

TEST_F(OverlayFixture, LaserCommandPointsWithoutDrawing) {
    O().OnOverlayCommand(OVERLAY_LASER);
    O().FinishScreenMode();
    ASSERT_EQ(O().Mode(), MODE_SCREEN); // from off it brings the overlay up
    ASSERT_TRUE(O().Laser().IsOn());
    EXPECT_EQ(O().CursorId(), IDC_DEFAULT);
    const QImage canvas = O().Canvas();
    const QImage shown = O().Shown();
    O().Show();
    Pump(50); // what showing the window asked for is painted
    ASSERT_TRUE(O().PendingRepaint().isEmpty());
    Stroke({{300, 300}, {320, 300}, {340, 310}}, 5);
    O().OnMouseMove({360, 320}); // hovering points too
    EXPECT_EQ(O().Canvas(), canvas);
    EXPECT_EQ(O().Shown(), shown);
    EXPECT_FALSE(O().CanUndo());
    EXPECT_TRUE(QRect(280, 280, 100, 60).contains(O().PendingRepaint().boundingRect()));
    // On the window, over the picture.
    QImage window(O().size(), QImage::Format_ARGB32_Premultiplied);
    O().render(&window);
    EXPECT_TRUE(Lit(window.pixel(360, 320)));
    EXPECT_EQ(Rgb(window, 500, 500), 0x646464u);

    O().OnOverlayCommand(OVERLAY_LASER);
    EXPECT_FALSE(O().Laser().IsOn());
    EXPECT_FALSE(O().Laser().Visible());
    EXPECT_EQ(O().Mode(), MODE_SCREEN);
    EXPECT_EQ(O().CursorId(), IDC_COLOR_PENCIL); // the tool's cursor is back
}

TEST_F(OverlayFixture, APenChosenDuringTheLaserTakesOver) {
    Command(ID_RED_PENCIL);
    O().OnOverlayCommand(OVERLAY_LASER);
    Command(ID_RED_PENCIL); // the same pen: back to writing, not off
    EXPECT_FALSE(O().Laser().IsOn());
    EXPECT_EQ(O().Mode(), MODE_SCREEN);
    EXPECT_EQ(O().Tool(), TOOL_PEN);
}

TEST_F(OverlayFixture, LaserWorksOnTheWhiteboardAndEndsWithTheOverlay) {
    Command(ID_WHITEBOARD);
    O().OnOverlayCommand(OVERLAY_LASER);
    EXPECT_EQ(O().Mode(), MODE_WHITEBOARD);
    O().OnMouseMove({200, 200});
    EXPECT_TRUE(O().Laser().Visible());
    O().TurnOff();
    EXPECT_FALSE(O().Laser().IsOn());
    EXPECT_FALSE(O().Laser().Visible());
}

} // namespace
} // namespace pavix::overlay::test
