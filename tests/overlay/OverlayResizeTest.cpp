// The overlay following a new work area: the presenter's drawing, pages,
// undo, mode and recording survive; the picture grows or is cut at the
// bottom and right.
#include "OverlayTestSupport.h"

#include "overlay/OverlayGeometry.h"

namespace pavix::overlay::test {
namespace {

constexpr QRgb kRed = 0xFF0000u;
constexpr QRgb kWhite = 0xFFFFFFu;
constexpr QRgb kGrey = 0x646464u; // the test screen

QImage Sheet(QSize size) {
    QImage sheet(size, QImage::Format_ARGB32_Premultiplied);
    DrawGrid(sheet);
    return sheet;
}

class OverlayResizeTest : public OverlayFixture {
  protected:
    void SetUp() override {
        m_host.videoDriver = true;
        Build(400, 300);
    }
    // A red stroke across the overlay at height y.
    void Line(int y) { Stroke({{40, y}, {200, y}, {360, y}}); }
};

TEST_F(OverlayResizeTest, WhiteboardKeepsPagesUndoAndRecording) {
    Command(ID_WHITEBOARD);
    Command(ID_RED_PENCIL);
    O().OnCommand(ID_VIDEO);
    ASSERT_EQ(O().IsRecording(), 1);
    Line(100); // page 1
    O().NextPage();
    Line(200); // page 2; the next stroke crosses the bottom row of tiles,
    Line(296); // which is cut at 300 and whole at 340
    QWidget* const window = &O();

    const QRect moved(10, 20, 300, 340);
    O().SetWorkArea(moved);
    EXPECT_EQ(&O(), window);
    EXPECT_EQ(O().WorkAreaRect(), moved);
    EXPECT_EQ(O().geometry(), moved);
    EXPECT_EQ(O().Mode(), MODE_WHITEBOARD);
    EXPECT_EQ(O().Tool(), TOOL_PEN);
    EXPECT_EQ(O().IsRecording(), 1);
    EXPECT_EQ(m_host.calls, (std::vector<std::string>{"start", "show time"}));
    EXPECT_EQ(O().Pages().Count(), 2);
    EXPECT_EQ(O().Pages().Current(), 1);

    const QImage sheet = Sheet(moved.size());
    EXPECT_EQ(O().Background(), sheet);
    ASSERT_EQ(O().Canvas().size(), moved.size());
    EXPECT_EQ(Rgb(O().Canvas(), 200, 200), kRed);
    EXPECT_EQ(Rgb(O().Canvas(), 200, 296), kRed);
    EXPECT_EQ(Rgb(O().Canvas(), 200, 320), kWhite) << "the sheet goes on below";
    EXPECT_EQ(Rgb(O().Canvas(), 200, 301), kGridColor & 0xFFFFFFu);
    EXPECT_EQ(O().Shown(), O().Canvas());

    // Undo reaches back over the change, and redo comes again.
    O().Undo();
    EXPECT_EQ(Rgb(O().Canvas(), 200, 296), kWhite);
    EXPECT_EQ(Rgb(O().Canvas(), 200, 200), kRed);
    O().Undo();
    EXPECT_EQ(O().Canvas(), sheet);
    O().Redo();
    O().Redo();
    EXPECT_EQ(Rgb(O().Canvas(), 200, 296), kRed);
    EXPECT_EQ(Rgb(O().Canvas(), 200, 301), kGridColor & 0xFFFFFFu)
        << "the grown part of the tile is the sheet's";

    // Page 1 followed too, with its own history.
    O().PreviousPage();
    EXPECT_EQ(Rgb(O().Canvas(), 200, 100), kRed);
    EXPECT_EQ(Rgb(O().Canvas(), 200, 200), kWhite);
    O().Undo();
    EXPECT_EQ(O().Canvas(), sheet);

    // The recording is the one that was running.
    O().OnCommand(ID_VIDEO);
    EXPECT_EQ(O().IsRecording(), 0);
    EXPECT_EQ(m_host.calls, (std::vector<std::string>{"start", "show time", "stop", "hide time"}));
}

TEST_F(OverlayResizeTest, ScreenModeKeepsItsSnapshotAndAStrokeGoesOnFromTheChange) {
    Command(ID_RED_PENCIL);
    Line(250);
    const auto move = [this](QPoint p) {
        m_clock.Advance(10);
        O().OnMouseMove(p);
    };
    O().OnLButtonDown({40, 100});
    move({40, 100});
    move({100, 100});
    O().SetWorkArea(QRect(0, 0, 500, 200)); // while the pen is down
    move({150, 100});                       // the stroke starts again here
    move({200, 100});
    O().OnLButtonUp({200, 100});

    EXPECT_EQ(O().Mode(), MODE_SCREEN);
    ASSERT_EQ(O().Canvas().size(), QSize(500, 200));
    EXPECT_EQ(Rgb(O().Canvas(), 70, 100), kRed);
    EXPECT_EQ(Rgb(O().Canvas(), 125, 100), kGrey) << "no line across the change";
    EXPECT_EQ(Rgb(O().Canvas(), 175, 100), kRed);
    EXPECT_EQ(Rgb(O().Canvas(), 450, 100), 0u) << "no snapshot was taken there";
    EXPECT_EQ(O().Shown(), O().Canvas());
    O().Undo();
    EXPECT_EQ(Rgb(O().Canvas(), 175, 100), kGrey);
    EXPECT_EQ(Rgb(O().Canvas(), 70, 100), kRed);
    O().Undo();
    EXPECT_EQ(Rgb(O().Canvas(), 70, 100), kGrey);
    EXPECT_FALSE(O().CanUndo()) << "the stroke that was cut away has nothing left to undo";

    // Off, the next mode takes a snapshot of the new size.
    O().TurnOff();
    Command(ID_RED_PENCIL);
    EXPECT_EQ(O().Canvas().size(), QSize(500, 200));
    EXPECT_EQ(Rgb(O().Canvas(), 450, 100), kGrey);
}

TEST_F(OverlayResizeTest, ASnapshotOfTheOldAreaIsAskedAgain) {
    m_host.grabsLater = true;
    O().OnCommand(ID_RED_PENCIL);
    O().FinishScreenMode();
    ASSERT_EQ(m_host.lateAreas.size(), 1u);
    O().SetWorkArea(QRect(0, 0, 500, 200));
    O().FinishScreenMode(); // the settle timer's end
    ASSERT_EQ(m_host.lateAreas.size(), 2u);
    EXPECT_EQ(m_host.lateAreas[1], QRect(0, 0, 500, 200));
    QImage old(400, 300, QImage::Format_RGB32);
    old.fill(Qt::blue);
    m_host.lateAnswers[0](old); // too late: forgotten
    EXPECT_TRUE(O().ScreenModeSettling());
    QImage fresh(500, 200, QImage::Format_RGB32);
    fresh.fill(QColor(kGrey));
    m_host.lateAnswers[1](fresh);
    EXPECT_FALSE(O().ScreenModeSettling());
    EXPECT_EQ(Rgb(O().Canvas(), 450, 100), kGrey);
}

TEST(OverlayGeometry, CurtainFollowsANewSize) {
    const QSize from(400, 300);
    struct Case {
        CurtainRect before;
        QSize to;
        CurtainRect after;
    } cases[] = {
        {{0, 0, 400, 300}, {600, 200}, {0, 0, 600, 200}},      // full stays full
        {{80, 80, 320, 220}, {600, 400}, {80, 80, 320, 220}},  // inside: unmoved
        {{80, 80, 320, 220}, {300, 100}, {80, 60, 300, 100}},  // cut, 40 open
        {{350, 10, 400, 300}, {200, 300}, {160, 10, 200, 300}} // far edge follows
    };
    for (const Case& c : cases) {
        const CurtainRect got = FitCurtain(c.before, from, c.to);
        EXPECT_EQ(got, c.after) << got.L << "," << got.T << "," << got.R << "," << got.B;
    }
}

TEST(OverlayGeometry, AFullscreenWindowOnTheScreenMakesTheOverlayCoverAllOfIt) {
    const QRect screen(1920, 0, 1920, 1080), work(1920, 32, 1920, 1048);
    struct Case {
        std::vector<QRect> fullscreen;
        QRect covered;
    } cases[] = {
        {{}, work},
        {{QRect(1920, 0, 1920, 1080)}, screen},
        {{QRect(0, 0, 1920, 1080)}, work},                               // on the other screen
        {{QRect(0, 0, 1920, 1080), QRect(1920, 0, 1920, 1080)}, screen}, // one on each
        {{QRect(1800, 0, 1920, 1080)}, screen},                          // mostly on this one
    };
    for (const Case& c : cases)
        EXPECT_EQ(CoverArea(work, screen, c.fullscreen), c.covered) << c.fullscreen.size();
}

} // namespace
} // namespace pavix::overlay::test
