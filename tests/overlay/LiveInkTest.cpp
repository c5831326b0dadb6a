// Live ink without a screen: the mode and its drawing and pointing states
// through commands, keys and the board strip, the transparent canvas and its
// ink, saving the desktop with the ink over it, an idle overlay that paints
// nothing, and the shape a window without a compositor is given.
#include "overlay/CBoardStrip.h"
#include "overlay/CDlgToolRight.h"
#include "overlay/CLiveInk.h"
#include "overlay/OverlayTestSupport.h"
#include "widgets/CPictureButton.h"

#include <QImageReader>
#include <QTemporaryDir>

namespace pavix::overlay::test {
namespace {

// Adding to a QRegion unites, so two lists that cover the same pixels give equal regions however
// they are cut. That is why the shape test also counts the rectangles.
QRegion RegionOf(const std::vector<QRect>& rects) {
    QRegion r;
    for (const QRect& rect : rects)
        r += rect;
    return r;
}

// A tile from rows of characters: '#' ink, '.' faint ink, ' ' nothing.
QImage Tile(std::initializer_list<const char*> rows) {
    // The first row sets the width for all of them, so every row must be as long as it; a shorter
    // one would be read past its end.
    const int w = int(std::strlen(*rows.begin()));
    QImage tile(w, int(rows.size()), QImage::Format_ARGB32_Premultiplied);
    int y = 0;
    for (const char* row : rows) {
        // The values are premultiplied, so no colour byte may exceed the alpha byte. 0x10100000 is
        // full red at alpha 16 of 255, which counts as too faint to be ink.
        for (int x = 0; x < w; ++x)
            tile.setPixel(x, y, row[x] == '#' ? 0xFFFF0000u : row[x] == '.' ? 0x10100000u : 0u);
        ++y;
    }
    return tile;
}

TEST(LiveInkShape, RowsSplitIntoInkAndGapsAndAlikeRowsMerge) {
    // Character (0,0) of a tile stands at this point, so the expected regions are in window
    // coordinates: column 1 of the top row is (101, 50).
    const QPoint origin(100, 50);
    const struct {
        const char* name;
        QImage tile;
        QRegion ink;
        // Counts after alike rows are merged. The bar's three equal rows give one 2x3 ink
        // rectangle and a 1x3 gap on each side. The faint case has two gaps beside the ink and the
        // empty bottom row, so 3. The diagonal merges nothing: its rows have 1, 2 and 2 gaps, so
        // 5.
        std::size_t inkRects, gapRects;
    } cases[] = {
        {"nothing drawn", Tile({"    ", "    ", "    "}), QRegion(), 0, 1},
        {"a bar down the tile", Tile({" ## ", " ## ", " ## "}), QRegion(101, 50, 2, 3), 1, 2},
        {"faint edges let through", Tile({".##.", ".##.", "...."}), QRegion(101, 50, 2, 2), 1, 3},
        {"a diagonal", Tile({"#   ", " #  ", "  # "}),
         QRegion(100, 50, 1, 1) + QRegion(101, 51, 1, 1) + QRegion(102, 52, 1, 1), 3, 5},
        {"all ink", Tile({"####", "####"}), QRegion(100, 50, 4, 2), 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CLiveInk::ShapeRuns runs = CLiveInk::SplitRows(c.tile, origin);
        const QRegion ink = RegionOf(runs.ink), gaps = RegionOf(runs.gaps);
        EXPECT_EQ(ink, c.ink);
        // Together the tile, nothing twice.
        EXPECT_EQ(ink + gaps, QRegion(QRect(origin, c.tile.size())));
        EXPECT_TRUE((ink & gaps).isEmpty());
        // The region checks above pass for any way of cutting the tile; only these counts show
        // that equal neighbouring rows were joined.
        EXPECT_EQ(runs.ink.size(), c.inkRects);
        EXPECT_EQ(runs.gaps.size(), c.gapRects);
    }
}

TEST(LiveInkShape, KeptPixelsShowAtFullStrength) {
    QImage tile(3, 1, QImage::Format_ARGB32_Premultiplied);
    // Premultiplied, this is red 128 at alpha 128. Raising the alpha alone would leave a dark
    // 0xFF800000, so the colour has to be divided by the alpha first to come back as 0xFFFF0000.
    tile.setPixel(0, 0, qPremultiply(qRgba(255, 0, 0, 128))); // half-covered edge
    tile.setPixel(1, 0, 0xFF00FF00u);
    tile.setPixel(2, 0, 0x10100000u); // too faint for the shape: left alone
    CLiveInk::MakeOpaque(tile);
    EXPECT_EQ(tile.pixel(0, 0), 0xFFFF0000u);
    EXPECT_EQ(tile.pixel(1, 0), 0xFF00FF00u);
    EXPECT_EQ(qAlpha(tile.pixel(2, 0)), 0x10);
}

class LiveInkTest : public OverlayFixture {
  protected:
    void SetUp() override {
        OverlayFixture::SetUp();
        // Blue is far from the red of the strokes, so a saved picture tells desktop and ink apart.
        m_host.screenColour = QColor(0, 0, 255); // the desktop under the ink
    }
    void LiveInk(int number) { O().OnOverlayCommand(number); }
    // The alpha byte is kept: 0 is canvas with nothing on it, 0xFFFF0000 is opaque red ink.
    QRgb Ink(QPoint p) { return O().Canvas().pixel(p); }
    // The stroke runs from x 100 to 300, so the tests find ink at (200, y) and none well above or
    // below it.
    void RedStroke(int y) {
        O().OnCommand(ID_RED_PENCIL);
        Stroke({{100, y}, {200, y}, {300, y}});
    }
};

TEST_F(LiveInkTest, InkGoesOnATransparentCanvasAndTheEraserAndUndoWorkThere) {
    LiveInk(OVERLAY_LIVE_INK);
    ASSERT_EQ(O().Mode(), MODE_LIVE_INK);
    EXPECT_TRUE(O().IsActive());
    EXPECT_TRUE(O().LiveInk().Drawing());
    EXPECT_EQ(m_host.grabs, 0); // no snapshot: the desktop stays live
    EXPECT_EQ(Ink({200, 200}), 0u);
    EXPECT_EQ(O().Shown().pixel(200, 200), 0u);

    RedStroke(200);
    EXPECT_EQ(O().Mode(), MODE_LIVE_INK); // the pen button keeps live ink
    EXPECT_EQ(Ink({200, 200}), 0xFFFF0000u);
    EXPECT_EQ(O().Shown().pixel(200, 200), 0xFFFF0000u);
    EXPECT_EQ(Ink({200, 300}), 0u);

    O().OnCommand(ID_RED_PENCIL); // again: still live ink, never off
    EXPECT_EQ(O().Mode(), MODE_LIVE_INK);

    // A press and release on one spot is enough to erase there, and makes one undo step: a single
    // Undo brings the red back.
    O().OnCommand(ID_ERASER);
    O().OnLButtonDown({200, 200});
    O().OnLButtonUp({200, 200});
    EXPECT_EQ(Ink({200, 200}), 0u) << "the eraser leaves the desktop showing";
    O().Undo();
    EXPECT_EQ(Ink({200, 200}), 0xFFFF0000u);
    // Clearing goes back to fully transparent, not to a paper colour, so the desktop shows through
    // again.
    O().ClearDrawing();
    EXPECT_EQ(Ink({200, 200}), 0u);
}

// One long walk through the states, where each step starts from what the last one left: drawing,
// pointing by command, drawing by F9, pointing by the overlay key, drawing by a pen.
TEST_F(LiveInkTest, CommandsKeysAndTheOverlayKeySwitchDrawingAndPointing) {
    LiveInk(OVERLAY_LIVE_INK_STATE); // off: nothing to switch
    EXPECT_EQ(O().Mode(), MODE_OFF);

    LiveInk(OVERLAY_LIVE_INK);
    LiveInk(OVERLAY_LIVE_INK_STATE);
    EXPECT_FALSE(O().LiveInk().Drawing());
    EXPECT_TRUE(O().OnKeyDown(Qt::Key_F9, Qt::NoModifier));
    EXPECT_TRUE(O().LiveInk().Drawing());
    O().ToggleActive(); // the tablet's overlay key points, it does not end live ink
    EXPECT_FALSE(O().LiveInk().Drawing());
    EXPECT_EQ(O().Mode(), MODE_LIVE_INK);

    O().OnCommand(ID_BLUE_PENCIL); // choosing a pen means writing
    EXPECT_TRUE(O().LiveInk().Drawing());

    O().OnOverlayCommand(OVERLAY_LASER); // the laser points over live ink too
    O().OnMouseMove({400, 400});
    EXPECT_TRUE(O().Laser().Visible());
    EXPECT_EQ(O().Mode(), MODE_LIVE_INK);
    O().OnOverlayCommand(OVERLAY_LASER);

    // The same command that started live ink ends it, whichever state it is in. The images are
    // dropped and the window's translucency is taken back with it.
    LiveInk(OVERLAY_LIVE_INK);
    EXPECT_EQ(O().Mode(), MODE_OFF);
    EXPECT_FALSE(O().IsActive());
    EXPECT_FALSE(O().HasImages());
    EXPECT_FALSE(O().testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_FALSE(O().OnKeyDown(Qt::Key_F9, Qt::NoModifier)); // F9 is live ink's only
}

TEST_F(LiveInkTest, ScreenModeGivesWayAndLensesAndTheSheetEndLiveInk) {
    Command(ID_RED_PENCIL);
    Stroke({{100, 100}, {300, 100}});
    ASSERT_EQ(O().Mode(), MODE_SCREEN);
    LiveInk(OVERLAY_LIVE_INK);
    EXPECT_EQ(O().Mode(), MODE_LIVE_INK);
    EXPECT_EQ(Ink({200, 100}), 0u) << "neither the snapshot nor its ink comes along";
    EXPECT_EQ(O().Tool(), TOOL_PEN);

    // Each command must leave live ink and land in its own mode with its own tool, not merely
    // change the tool.
    const struct {
        int id;
        int mode, tool;
    } cases[] = {
        {ID_MAGNIFIER, MODE_SCREEN, TOOL_MAGNIFIER},
        {ID_FOCUS_LAMP, MODE_SCREEN, TOOL_FOCUS_LAMP},
        {ID_BLANK_SCREEN, MODE_SCREEN, TOOL_BLANK_SCREEN},
        {ID_CURTAIN, MODE_SCREEN, TOOL_CURTAIN},
        {ID_WHITEBOARD, MODE_WHITEBOARD, TOOL_COLOR_PENCIL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        // The live ink command is a toggle, so it may be sent only when the mode is something
        // else; sent in live ink it would end it. The first case starts with live ink already on
        // from above.
        if (O().Mode() != MODE_LIVE_INK)
            LiveInk(OVERLAY_LIVE_INK);
        ASSERT_EQ(O().Mode(), MODE_LIVE_INK);
        Command(c.id);
        EXPECT_EQ(O().Mode(), c.mode);
        EXPECT_EQ(O().Tool(), c.tool);
        EXPECT_FALSE(O().LiveInk().IsOn());
    }
    // A lens left current gives live ink the colour pencil.
    Command(ID_MAGNIFIER);
    // The magnifier cannot be used in live ink, so it is replaced here, while the pen chosen
    // earlier in this test was kept.
    LiveInk(OVERLAY_LIVE_INK);
    EXPECT_EQ(O().Tool(), TOOL_COLOR_PENCIL);
}

TEST_F(LiveInkTest, SavingTakesTheDesktopUnderTheInk) {
    QTemporaryDir dir;
    m_host.savePath = dir.filePath("live.jpg");
    LiveInk(OVERLAY_LIVE_INK);
    RedStroke(200);
    // Reset so that the count below holds the grabs made by the save alone.
    m_host.grabs = 0;
    O().SavePicture();
    EXPECT_FALSE(O().isVisible()) << "the ink leaves the screen while the desktop is taken";
    // The save returns before the desktop is taken. The event loop has to run past the settle
    // time, with 150 ms to spare, before the grab is made and the overlay comes back.
    Pump(kScreenSettleMs + 150);
    EXPECT_EQ(m_host.grabs, 1);
    EXPECT_TRUE(O().isVisible());
    EXPECT_EQ(O().Mode(), MODE_LIVE_INK);
    const QImage saved = QImageReader(*m_host.savePath).read();
    ASSERT_FALSE(saved.isNull());
    // JPEG changes colours a little, so each channel may be off by up to 39; red and blue are
    // still 255 apart in two channels.
    const auto near = [](QRgb a, QRgb b) {
        return std::abs(qRed(a) - qRed(b)) < 40 && std::abs(qGreen(a) - qGreen(b)) < 40 &&
               std::abs(qBlue(a) - qBlue(b)) < 40;
    };
    // On the stroke the file has the ink, and 200 pixels below it the blue desktop, so the two
    // were laid over each other in the right order.
    EXPECT_TRUE(near(saved.pixel(200, 200), 0xFF0000u)) << std::hex << saved.pixel(200, 200);
    EXPECT_TRUE(near(saved.pixel(200, 400), 0x0000FFu)) << std::hex << saved.pixel(200, 400);
    // The ink on the screen is as it was.
    EXPECT_EQ(Ink({200, 200}), 0xFFFF0000u);
    EXPECT_EQ(Ink({200, 400}), 0u);
}

TEST_F(LiveInkTest, AnIdleOverlayPaintsNothing) {
    // Watches the overlay's events without taking them: returning false lets each one go on to the
    // window. The comparison adds 1 for a paint event and 0 for others.
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            paints += e->type() == QEvent::Paint;
            return false;
        }
    } counter;
    LiveInk(OVERLAY_LIVE_INK);
    RedStroke(200);
    Pump(100); // the stroke's own repaints
    O().installEventFilter(&counter);
    // Half a second with nothing happening is long enough to show a timer that keeps repainting.
    Pump(500);
    O().removeEventFilter(&counter);
    EXPECT_EQ(counter.paints, 0);
}

TEST_F(LiveInkTest, TheStripButtonTurnsItOnSwitchesItAndARightClickEndsIt) {
    CDlgToolRight bar;
    bar.SetOverlay(m_overlay.get());
    bar.Place(QRect(0, 0, 1000, 1000));
    CPictureButton& button = *bar.Strip()->Button(ID_LIVE_INK);
    ASSERT_TRUE(button.isEnabled());
    // The first click turns live ink on in the drawing state; later clicks only switch between
    // pointing and drawing. The button never ends the mode by a left click.
    button.click();
    EXPECT_EQ(O().Mode(), MODE_LIVE_INK);
    EXPECT_TRUE(O().LiveInk().Drawing());
    button.click();
    EXPECT_FALSE(O().LiveInk().Drawing());
    button.click();
    EXPECT_TRUE(O().LiveInk().Drawing());
    // The signal is emitted directly in place of a real right click, so the test depends only on
    // what is connected to it.
    emit button.customContextMenuRequested({5, 5});
    EXPECT_EQ(O().Mode(), MODE_OFF);
    emit button.customContextMenuRequested({5, 5}); // off already: stays off
    EXPECT_EQ(O().Mode(), MODE_OFF);
}

} // namespace
} // namespace pavix::overlay::test
