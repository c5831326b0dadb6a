// Magnifier, focus lamp, blank screen and curtain: geometry tables and the
// pictures they compose.
#include "OverlayTestSupport.h"

#include <QMenu>
#include <QPainter>

namespace pavix::overlay::test {
namespace {

// Colours without alpha, as the Rgb helper returns them. kGrey, 100 in each channel, is what the
// tests on the plain OverlayFixture expect where the screen shows through.
constexpr QRgb kRed = 0xFF0000u, kGreen = 0x00FF00u, kBlue = 0x0000FFu, kGrey = 0x646464u;

TEST(OverlayGeometry, ClampToOverlay) {
    // A rectangle that sticks out is moved, not shrunk: 950 + 100 passes 1000, so x becomes 900.
    // When it is wider than the overlay the right edge wins, 1000 - 1200 = -200, and the left part
    // hangs outside.
    const std::pair<QRect, QRect> cases[] = {
        {{-10, -5, 100, 50}, {0, 0, 100, 50}},
        {{950, 740, 100, 50}, {900, 700, 100, 50}},
        {{10, 10, 100, 50}, {10, 10, 100, 50}},
        {{-10, 0, 1200, 50}, {-200, 0, 1200, 50}}, // larger than the overlay
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(ClampToOverlay(in, 1000, 750), out) << in.x() << "," << in.y();
}

TEST(OverlayGeometry, FrameHandleTable) {
    // The edges are at 100 and 300, and the band reaches 20 pixels to both sides, limits included.
    // Handles run row by row: 1 to 3 along the top, 4 left, 5 right, 6 to 8 along the bottom, and
    // 0 for the inside. Corners win over edges, so (120, 120) is 1 and (121, 100) is 2.
    const QRect f(100, 100, 200, 200);
    const std::pair<QPoint, int> cases[] = {
        {{80, 80}, 1},   {{120, 120}, 1}, {{121, 100}, 2}, {{279, 120}, 2}, {{280, 100}, 3},
        {{320, 80}, 3},  {{100, 121}, 4}, {{300, 279}, 5}, {{80, 280}, 6},  {{200, 300}, 7},
        {{320, 320}, 8}, {{280, 280}, 8}, {{200, 200}, 0},
    };
    for (const auto& [p, handle] : cases)
        EXPECT_EQ(FrameHandleAt(f, p), handle) << p.x() << "," << p.y();
}

// One drag step. A left or top edge goes to the pointer itself and the size changes by the
// opposite of dx or dy; a right or bottom edge ignores the pointer and the size grows by dx or dy.
struct ResizeCase {
    int handle;
    QPoint pointer;
    int dx, dy;
    QRect result;
};

TEST(OverlayGeometry, ResizeTable) {
    // Every case starts again from the same 100 x 100 frame. A side must stay above 80: with
    // handle 2 and dy = 20 the height would be exactly 80, so the top edge does not move either.
    // Handle 0 changes nothing.
    const QRect f(100, 100, 100, 100);
    const ResizeCase cases[] = {
        {8, {175, 200}, -25, 0, {100, 100, 100, 100}}, // 75 is not more than 80
        {8, {185, 200}, -15, 0, {100, 100, 85, 100}},
        {4, {110, 150}, 10, 0, {110, 100, 90, 100}}, // left edge to the pointer
        {1, {90, 95}, -10, -5, {90, 95, 110, 105}},
        {2, {150, 110}, 5, 10, {100, 110, 100, 90}},
        {2, {150, 120}, 5, 20, {100, 100, 100, 100}}, // 80 is refused
        {3, {210, 90}, 10, -10, {100, 90, 110, 110}},
        {5, {220, 150}, 20, 20, {100, 100, 120, 100}},
        {6, {95, 230}, -5, 30, {95, 100, 105, 130}},
        {7, {150, 190}, 0, -10, {100, 100, 100, 90}},
        {0, {150, 150}, 30, 30, {100, 100, 100, 100}},
    };
    for (const ResizeCase& c : cases)
        EXPECT_EQ(ResizeFrame(f, c.handle, c.pointer, c.dx, c.dy), c.result) << c.handle;
}

TEST(OverlayGeometry, VeilAlpha) {
    // The alpha falls linearly with the transparency in percent, 255 * (100 - t) / 100. For t = 20
    // that is 204.
    const std::pair<int, int> cases[] = {{0, 255},  {20, 204}, {40, 153},
                                         {60, 102}, {80, 51},  {100, 0}};
    for (auto [t, a] : cases)
        EXPECT_EQ(VeilAlpha(t), a);
}

// ---- magnifier ----

class MagnifierFixture : public OverlayFixture {
  protected:
    void SetUp() override {
        // Red screen; the expected source, centred on the overlay's centre
        // (320, 249, 640, 497), green with a blue block at its top-left.
        m_host.screen = QImage(1280, 994, QImage::Format_RGB32);
        m_host.screen.fill(Qt::red);
        QPainter p(&m_host.screen);
        p.fillRect(320, 249, 640, 497, Qt::green);
        p.fillRect(320, 249, 40, 40, Qt::blue);
        p.end();
        // Build comes after the painting has ended, so the overlay works from the finished
        // picture. Tests that paint more on the host's screen call Build again.
        Build(1280, 994);
    }
};

TEST_F(MagnifierFixture, FullScreenLensShowsSourceStretched) {
    Command(ID_MAGNIFIER);
    // The lens is 600 x 600 by default, so centred it starts at ((1280 - 600) / 2, (994 - 600) /
    // 2) = (340, 197).
    EXPECT_EQ(O().Magnifier().Position(), QPoint(340, 197));
    const QImage& shown = O().Shown();
    EXPECT_EQ(Rgb(shown, 2, 2), kBlue);
    // The samples at 75 and 85 keep 5 pixels away from the block's edge at 80, where scaling may
    // blend the two colours.
    EXPECT_EQ(Rgb(shown, 75, 75), kBlue); // 40 source pixels become 80
    EXPECT_EQ(Rgb(shown, 85, 85), kGreen);
    EXPECT_EQ(Rgb(shown, 1279, 993), kGreen);
    EXPECT_EQ(Rgb(shown, 1279, 0), kGreen);
    EXPECT_EQ(Rgb(O().Canvas(), 2, 2), kRed); // the canvas is untouched
}

TEST_F(MagnifierFixture, FullScreenLensPaintsWhatItsPictureHolds) {
    // The full-screen lens reaches the window straight from the canvas; what
    // the window paints and what the overlay says it shows must agree, also
    // once another tool draws over it.
    Command(ID_MAGNIFIER);
    // Away from the centre the lens needs another source, so a picture left over from the first
    // drawing would show up in the comparison.
    O().Magnifier().Position() = QPoint(100, 60);
    O().Magnifier().Draw();
    // Both sides are brought to the same format first, since images compare equal only when their
    // pixels agree in that format.
    const QImage painted = O().grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(painted, O().Shown().convertToFormat(QImage::Format_RGB32));
    O().Magnifier().Settings().type = 2;
    O().Magnifier().Draw();
    EXPECT_EQ(O().grab().toImage().convertToFormat(QImage::Format_RGB32),
              O().Shown().convertToFormat(QImage::Format_RGB32));
}

TEST_F(MagnifierFixture, LensShowsWhatItCoversAtEveryScale) {
    // A black mark under the lens's centre, white around it.
    {
        // The white field spans 100 to 499 and so surrounds the whole lens, 200 to 399. Whatever
        // the scale, the lens finds nothing but white and the mark.
        QPainter p(&m_host.screen);
        p.fillRect(100, 100, 400, 400, Qt::white);
        p.fillRect(295, 295, 10, 10, Qt::black);
    }
    for (int type : {2, 3}) {
        // A new overlay for each type takes in the marked screen and drops the lens settings of
        // the round before.
        Build(1280, 994);
        Command(ID_MAGNIFIER);
        O().Magnifier().Settings().type = type;
        O().Magnifier().Settings().width = 200;
        O().Magnifier().Settings().height = 200;
        O().Magnifier().Position() = QPoint(200, 200);
        for (int scale = 1; scale <= 4; ++scale) {
            O().Magnifier().Settings().scale = scale;
            O().Magnifier().Draw();
            // The lens at (200, 200) of 200 x 200 has its centre at (300, 300), which must stay
            // fixed while the scale changes.
            EXPECT_EQ(Rgb(O().Shown(), 300, 300), 0u) << "type " << type << " scale " << scale;
            // The mark grows with the scale around the centre.
            EXPECT_EQ(Rgb(O().Shown(), 300 + 5 * scale - 2, 300), 0u) << scale;
            // The mark reaches 5 pixels from the centre, so 5 * scale when enlarged. At scale 4
            // its edge is at 320: 318 must be black and 322 white, with 2 pixels left for
            // smoothing.
            EXPECT_EQ(Rgb(O().Shown(), 300 + 5 * scale + 2, 300), 0xFFFFFFu) << scale;
        }
    }
}

TEST_F(MagnifierFixture, RectangleLensAtRightEdgeShiftsSourceAndVeils) {
    {
        QPainter p(&m_host.screen);
        p.fillRect(1180, 300, 50, 100, Qt::yellow);
    }
    Build(1280, 994);
    Command(ID_MAGNIFIER);
    O().Magnifier().Settings().type = 2;
    O().Magnifier().Settings().width = 200;
    O().Magnifier().Settings().height = 200;
    O().Magnifier().Settings().transparency = 0;
    // Only 50 columns of the lens, 1230 to 1279, lie on the overlay, and at scale 2 its source is
    // 100 pixels wide. The last place where such a source fits is 1280 - 100 = 1180.
    O().Magnifier().Position() = QPoint(1230, 300);
    O().Magnifier().Draw();
    const QImage& shown = O().Shown();
    EXPECT_EQ(Rgb(shown, 500, 100), 0u);     // opaque veil
    EXPECT_EQ(Rgb(shown, 1235, 400), kBlue); // the inner half of the outline
    // The source (1230, 300, 100, 100) is moved left to x = 1180, so the
    // yellow strip there shows doubled inside the lens.
    EXPECT_EQ(Rgb(shown, 1260, 350), 0xFFFF00u);

    O().Magnifier().Settings().transparency = 100;
    // Changed settings reach the picture only with the next Draw, here and below.
    O().Magnifier().Draw();
    EXPECT_EQ(Rgb(O().Shown(), 500, 100), kRed); // no veil
    O().Magnifier().Settings().transparency = 20;
    O().Magnifier().Draw();
    // At 20 percent transparency the veil's alpha is 204, which leaves 255 - 204 = 51 of the red.
    // The tolerance of 1 is for rounding.
    EXPECT_NEAR(qRed(O().Shown().pixel(500, 100)), 51, 1);
}

TEST_F(MagnifierFixture, WheelAndClicksMoveOrGrabTheLens) {
    Command(ID_MAGNIFIER);
    O().OnMouseWheel(120);
    EXPECT_EQ(O().Magnifier().Settings().scale, 3);
    O().OnMouseWheel(-120);
    // The scale goes from 3 over 2 to 1, as a delta of 0 counts as a step down just like a
    // negative one. The next step shows that 1 is the floor.
    O().OnMouseWheel(0);
    EXPECT_EQ(O().Magnifier().Settings().scale, 1);
    O().OnMouseWheel(-120);
    EXPECT_EQ(O().Magnifier().Settings().scale, 1);

    Command(ID_MENU_MAGTYPE_FIRST + 1); // rectangle
    // The point is the lens's own centre, 340 + 300 and 197 + 300, so the position is the same
    // after the click.
    O().OnLButtonDown({640, 497});      // inside, not in the band
    EXPECT_EQ(O().Grabbed(), 0);
    EXPECT_EQ(O().Magnifier().Position(), QPoint(340, 197));
    O().OnLButtonUp({640, 497});
    O().OnLButtonDown({340 + 600, 197 + 600}); // bottom-right corner
    EXPECT_EQ(O().Grabbed(), 1);
    EXPECT_EQ(O().Magnifier().Settings().grabbedHandle, 8);
    m_clock.Advance(10);
    O().OnMouseMove({940, 797}); // first move of the stroke: nothing
    m_clock.Advance(10);
    O().OnMouseMove({900, 777});
    // The size follows the distance between the two moves: from (940, 797) to (900, 777) is -40
    // and -20, so 600 x 600 becomes 560 x 580.
    EXPECT_EQ(O().Magnifier().Settings().width, 560);
    EXPECT_EQ(O().Magnifier().Settings().height, 580);
    // The button was never released here. Leaving the window has to end the grab by itself, or the
    // lens would go on following the pointer when it returns.
    O().OnMouseLeave();
    EXPECT_EQ(O().Grabbed(), 0);
}

TEST_F(MagnifierFixture, MenuListsChecksAndRepaintRecentres) {
    Command(ID_MAGNIFIER);
    const auto items = O().ContextMenuItems();
    ASSERT_EQ(items.size(), 15);
    std::vector<int> checked;
    for (const auto& item : items) {
        if (item.checked)
            checked.push_back(item.id);
    }
    // One entry is ticked in each group: the second scale, the second transparency and the first
    // lens type, which are the defaults.
    EXPECT_EQ(checked, (std::vector<int>{ID_MENU_SCALE_FIRST + 1, ID_MENU_TRANSP_FIRST + 1,
                                         ID_MENU_MAGTYPE_FIRST}));
    O().Magnifier().Position() = QPoint(5, 5);
    // A paint request from outside puts the lens back in the middle, unlike a call to Draw, which
    // leaves it where it was set.
    O().PaintRequest();
    EXPECT_EQ(O().Magnifier().Position(), QPoint(340, 197));
}

TEST_F(MagnifierFixture, OwnRepaintKeepsLensButSystemRepaintRecentres) {
    Command(ID_MAGNIFIER);
    // The repaints caused by choosing the tool are worked off first; otherwise one of them could
    // arrive after the position is set and blur what the test tells apart.
    Pump(50);
    O().Magnifier().Position() = QPoint(5, 5);
    O().Magnifier().Draw();
    Pump(50);
    EXPECT_EQ(O().Magnifier().Position(), QPoint(5, 5));
    O().update(); // a repaint the overlay did not ask for
    Pump(50);
    EXPECT_EQ(O().Magnifier().Position(), QPoint(340, 197));
}

// ---- focus lamp and blank screen ----

TEST_F(OverlayFixture, FocusLampLightsOnlyItsShape) {
    Command(ID_FOCUS_LAMP);
    // The lamp is 500 x 500 by default, so on the 1000 x 750 overlay it starts at (250, 125).
    EXPECT_EQ(O().FocusLamp().Position(), QPoint(250, 125));
    const QImage& shown = O().Shown();
    EXPECT_EQ(Rgb(shown, 100, 100), 0u);
    EXPECT_EQ(Rgb(shown, 255, 300), kBlue); // inside the outline band
    EXPECT_EQ(Rgb(shown, 500, 375), kGrey);

    Command(ID_MENU_LAMP_ELLIPSE);
    O().FocusLamp().Draw();
    // The ellipse has its centre at (500, 375) and a radius of 250. The point (260, 135) is 240
    // away in both directions, about 339 in all, so it is dark although the box contains it.
    EXPECT_EQ(Rgb(O().Shown(), 260, 135), 0u); // corner of the box, outside the ellipse
    EXPECT_EQ(Rgb(O().Shown(), 500, 375), kGrey);

    // A click inside (not in the band) re-centres the lamp.
    O().OnLButtonDown({600, 400});
    // The new corner is the click less half the size: 600 - 250 and 400 - 250.
    EXPECT_EQ(O().FocusLamp().Position(), QPoint(350, 150));
}

TEST_F(OverlayFixture, BlankScreenPaintsBlackAndKeepsCanvas) {
    Command(ID_BLANK_SCREEN);
    // The blackness is composed into the shown picture alone. The canvas keeps its pixels, so the
    // drawing is still there when the tool ends.
    EXPECT_EQ(Rgb(O().Shown(), 500, 375), 0u);
    EXPECT_EQ(Rgb(O().Canvas(), 500, 375), kGrey);
    EXPECT_TRUE(O().ContextMenuItems().isEmpty());
}

// ---- curtain ----

TEST(OverlayGeometry, CurtainArrowPolygons) {
    // The left arrow has its tip 30 pixels outside the edge, at 50, and its head's base on the
    // edge, 30 to each side of the middle (80 + 670) / 2 = 375. The shaft, 10 to each side, goes
    // 20 pixels inside, to 100.
    const CurtainRect c{80, 80, 920, 670};
    EXPECT_EQ(
        CurtainArrow(c, 0),
        QPolygon({{50, 375}, {80, 405}, {80, 385}, {100, 385}, {100, 365}, {80, 365}, {80, 345}}));
    EXPECT_EQ(
        CurtainArrow(c, 3),
        QPolygon(
            {{500, 700}, {470, 670}, {490, 670}, {490, 650}, {510, 650}, {510, 670}, {530, 670}}));
    // a = 21.21, b = 7.07, truncated toward zero.
    EXPECT_EQ(CurtainArrow(c, 4),
              QPolygon({{58, 58}, {58, 101}, {72, 87}, {87, 101}, {101, 87}, {87, 72}, {101, 58}}));
    // The tip is at 10 - 21.21 = -11.21. Truncation toward zero gives -11 where rounding down
    // would give -12, so this case fixes the rule for negative coordinates.
    EXPECT_EQ(CurtainArrow(CurtainRect{10, 10, 100, 100}, 4)[0], QPoint(-11, -11));
    // The hit test answers with one bit per arrow, 1 shifted by the index CurtainArrow takes:
    // index 0 is 1, index 3 is 8, index 4 is 16. The order is left, right, top, bottom, then the
    // corners from top-left to bottom-right.
    const std::pair<QPoint, int> hits[] = {{{60, 375}, 1},  {{940, 375}, 2},   {{500, 60}, 4},
                                           {{500, 690}, 8}, {{65, 65}, 16},    {{935, 65}, 32},
                                           {{65, 685}, 64}, {{935, 685}, 128}, {{500, 375}, 0}};
    for (const auto& [p, bit] : hits)
        EXPECT_EQ(CurtainArrowAt(c, p), bit) << p.x() << "," << p.y();
}

TEST(OverlayGeometry, CurtainKeeps40Pixels) {
    // An edge stops 40 pixels before the opposite one, which never gives way: the left edge at 920
    // - 40 = 880, the right one at 80 + 40 = 120. An edge arrow ignores the pointer's other
    // coordinate, while a corner arrow moves two edges.
    const CurtainRect c{80, 80, 920, 670};
    EXPECT_EQ(DragCurtain(c, ARROW_LEFT, {200, 0}), (CurtainRect{200, 80, 920, 670}));
    EXPECT_EQ(DragCurtain(c, ARROW_LEFT, {900, 0}), (CurtainRect{880, 80, 920, 670}));
    EXPECT_EQ(DragCurtain(c, ARROW_LEFT, {1000, 0}), (CurtainRect{880, 80, 920, 670}));
    EXPECT_EQ(DragCurtain(c, ARROW_RIGHT, {90, 0}), (CurtainRect{80, 80, 120, 670}));
    EXPECT_EQ(DragCurtain(c, ARROW_TOP, {0, 640}), (CurtainRect{80, 630, 920, 670}));
    EXPECT_EQ(DragCurtain(c, ARROW_BOTTOM, {0, 10}), (CurtainRect{80, 80, 920, 120}));
    EXPECT_EQ(DragCurtain(c, ARROW_BOTTOM_RIGHT, {700, 500}), (CurtainRect{80, 80, 700, 500}));
}

TEST_F(OverlayFixture, CurtainDrawsArrowsAndFollowsDrag) {
    Command(ID_CURTAIN);
    // The opening starts 80 pixels from each side of the overlay, and the pointer is placed on the
    // middle of its top edge.
    EXPECT_EQ(O().Curtain().Rect(), (CurtainRect{80, 80, 920, 670}));
    EXPECT_EQ(m_injector.Placements().back(), (CursorPoint{500, 80}));
    const QImage& shown = O().Shown();
    EXPECT_EQ(Rgb(shown, 40, 40), 0u);
    EXPECT_EQ(Rgb(shown, 500, 375), kGrey);
    EXPECT_EQ(Rgb(shown, 60, 375), kBlue); // left arrow's head, outside
    EXPECT_EQ(Rgb(shown, 95, 375), kBlue); // its shaft, inside
    // 20 pixels below the arrow's axis is beyond the shaft's half width of 10, so the screen shows
    // through the opening here.
    EXPECT_EQ(Rgb(shown, 95, 395), kGrey);

    O().OnMouseMove({60, 375});
    EXPECT_EQ(O().CursorId(), IDC_CURTAIN_ARROW);
    O().OnLButtonDown({60, 375});
    EXPECT_EQ(O().Curtain().Bits(), ARROW_LEFT);
    O().OnMouseMove({1000, 375});
    EXPECT_EQ(O().Curtain().Rect().L, 880);
    // With the left edge at 880 the point (500, 375) is no longer in the opening but behind the
    // curtain.
    EXPECT_EQ(Rgb(O().Shown(), 500, 375), 0u);
    O().OnLButtonUp({1000, 375});
    // After the release a move must not drag any more, so the edge stays at 880.
    O().OnMouseMove({300, 300});
    EXPECT_EQ(O().Curtain().Rect().L, 880);
}

// ---- partial repaints of a moving lens ----

// A picture where every pixel differs from its neighbours, so any piece
// composed from the wrong place or left stale shows.
QImage BusyPicture(const QSize& size) {
    // Red counts the columns and green the rows, both modulo 256, so adjacent pixels differ in at
    // least one of them. For example (300, 2) gets red 44, green 2 and blue (2100 + 26) & 255 =
    // 78. The cast to QRgb relies on the 32 bits per pixel of Format_RGB32.
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            line[x] = qRgb(x & 255, y & 255, (x * 7 + y * 13) & 255);
    }
    return image;
}

// One input event. Down, Move and Up use the point; Wheel takes its delta from value and Menu its
// command.
struct LensStep {
    enum Kind { Down, Move, Up, Wheel, Menu } kind;
    QPoint p{};
    int value = 0;
};

// The type is counted in the tool's own settings, so the same number means different shapes: 2 is
// the rectangle of the magnifier but the ellipse of the lamp.
struct LensCase {
    const char* name;
    int tool;
    int type;
    std::vector<LensStep> steps;
};

class LensRepaintFixture : public OverlayFixture {
  protected:
    void SetUp() override {
        m_host.screen = BusyPicture({1000, 750});
        Build(1000, 750);
    }
    void Run(const LensStep& s) {
        switch (s.kind) {
        case LensStep::Down:
            O().OnLButtonDown(s.p);
            break;
        case LensStep::Move:
            m_clock.Advance(10);
            O().OnMouseMove(s.p);
            break;
        case LensStep::Up:
            O().OnLButtonUp(s.p);
            break;
        case LensStep::Wheel:
            O().OnMouseWheel(s.value);
            break;
        case LensStep::Menu:
            O().OnCommand(s.value);
            break;
        }
    }
    // Draws the whole picture anew from the current state, as the reference for what the partial
    // repaint left in Shown.
    void FullRepaint(int tool) {
        if (tool == ID_MAGNIFIER)
            O().Magnifier().Draw(LensRepaint::Full);
        else
            O().FocusLamp().Draw(LensRepaint::Full);
    }
};

TEST_F(LensRepaintFixture, PartialRepaintGivesTheSamePixelsAsAFullOne) {
    using S = LensStep;
    // The menu commands count from the full-screen lens, so + 1 selects type 2 and + 2 type 3.
    const int ellipse = ID_MENU_MAGTYPE_FIRST + 2, rectangle = ID_MENU_MAGTYPE_FIRST + 1;
    // Lenses of 200 x 200 start at (400, 275); the right edge's band is at x = 600.
    const std::vector<S> drag = {
        {S::Down, {420, 300}}, {S::Move, {425, 303}}, {S::Move, {431, 309}}, {S::Move, {700, 500}},
        {S::Move, {990, 745}}, {S::Move, {5, 3}},     {S::Move, {-50, 400}}, {S::Up, {-50, 400}},
        {S::Down, {500, 375}}, {S::Up, {500, 375}},   {S::Down, {600, 375}}, {S::Move, {601, 375}},
        {S::Move, {640, 420}}, {S::Move, {560, 380}}, {S::Move, {450, 330}}, {S::Up, {450, 330}},
    };
    std::vector<LensCase> cases = {
        {"ellipse magnifier", ID_MAGNIFIER, 3, {}},
        {"rectangle magnifier", ID_MAGNIFIER, 2, {}},
        {"rectangle lamp", ID_FOCUS_LAMP, 1, {}},
        {"ellipse lamp", ID_FOCUS_LAMP, 2, {}},
    };
    for (LensCase& c : cases) {
        // All four cases run the same strokes first. These go past the overlay's border, to x =
        // -50, so lenses that are cut off are compared as well.
        c.steps.insert(c.steps.end(), drag.begin(), drag.end());
        if (c.tool == ID_MAGNIFIER) {
            // A new scale keeps the veil; a new veil or type must not leave the old one around.
            c.steps.insert(c.steps.end(), {{S::Wheel, {}, 120},
                                           {S::Menu, {}, ID_MENU_TRANSP_FIRST + 4},
                                           {S::Down, {300, 300}},
                                           {S::Move, {310, 310}},
                                           {S::Menu, {}, c.type == 3 ? rectangle : ellipse},
                                           {S::Move, {330, 330}},
                                           {S::Up, {330, 330}}});
        } else {
            c.steps.insert(c.steps.end(),
                           {{S::Menu, {}, c.type == 1 ? ID_MENU_LAMP_ELLIPSE : ID_MENU_LAMP_RECT},
                            {S::Down, {300, 300}},
                            {S::Move, {320, 330}},
                            {S::Up, {320, 330}}});
        }
    }
    for (const LensCase& c : cases) {
        SCOPED_TRACE(c.name);
        Build(1000, 750);
        if (c.tool == ID_MAGNIFIER) {
            // Size, scale and type are set before the tool is chosen, so that its first drawing
            // already uses them and the strokes meet the lens where they expect it.
            O().Magnifier().Settings().width = O().Magnifier().Settings().height = 200;
            O().Magnifier().Settings().scale = 3;
            O().Magnifier().Settings().type = c.type;
        } else {
            O().FocusLamp().Settings().width = O().FocusLamp().Settings().height = 200;
            O().FocusLamp().Settings().type = c.type;
        }
        Command(c.tool);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            Run(c.steps[i]);
            if (c.steps[i].kind == LensStep::Menu)
                continue; // a menu changes only what the next drawing uses
            // The copy needs its own pixels, since the full repaint writes into the image that
            // Shown refers to. The full repaint also gives the next step a correct picture to
            // start from, so a failure belongs to the step it names.
            const QImage partial = O().Shown().copy();
            FullRepaint(c.tool);
            ASSERT_TRUE(partial == O().Shown()) << "after step " << i;
        }
    }
}

TEST_F(LensRepaintFixture, AMoveRepaintsOnlyTheOldAndTheNewLens) {
    for (int tool : {ID_MAGNIFIER, ID_FOCUS_LAMP}) {
        Build(1000, 750);
        O().Magnifier().Settings().type = 3;
        O().Magnifier().Settings().width = O().Magnifier().Settings().height = 200;
        O().FocusLamp().Settings().width = O().FocusLamp().Settings().height = 200;
        Command(tool);
        // The click is on the lens's centre and outside its band, so the lens stays at (400, 275)
        // and the move by (20, 10) then carries it to (420, 285).
        O().OnLButtonDown({500, 375});
        Pump(30); // the window paints what the selection composed
        // Without an empty region here, the area left from choosing the tool would mix with that
        // of the move and hide a repaint that is too large.
        ASSERT_TRUE(O().PendingRepaint().isEmpty()) << tool;
        m_clock.Advance(10);
        O().OnMouseMove({520, 385});
        // Lens (400, 275) to (420, 285), 200 x 200, each with 2 pixels around it.
        EXPECT_EQ(O().PendingRepaint(), QRegion(398, 273, 204, 204) + QRegion(418, 283, 204, 204))
            << tool;
        O().OnLButtonUp({520, 385});
    }
}

// ---- the images while the overlay is off ----

TEST_F(OverlayFixture, TurningOffFreesTheImagesAndANewModeStartsClean) {
    EXPECT_FALSE(O().HasImages()); // nothing held before the first use
    Command(ID_RED_PENCIL);
    ASSERT_TRUE(O().HasImages());
    EXPECT_EQ(O().Canvas().size(), QSize(1000, 750));
    Stroke({{100, 100}, {200, 100}});
    O().DrawSegment({300, 300}, {400, 300}, 0x80FF0000u, 8); // a translucent stroke's layers
    ASSERT_TRUE(O().HasNativeWindow());
    O().TurnOff();
    EXPECT_FALSE(O().HasImages());
    EXPECT_FALSE(O().HasNativeWindow()); // nor the hidden window's backing store
    EXPECT_TRUE(O().Canvas().isNull() && O().Background().isNull() && O().Shown().isNull());
    EXPECT_FALSE(O().CanUndo());

    // What may still arrive while off draws nothing and keeps nothing.
    O().DrawSegment({10, 10}, {50, 50}, 0xFFFF0000u, 4);
    O().EraseAt({20, 20});
    O().ClearDrawing();
    O().OnKeyDown(Qt::Key_E, Qt::NoModifier);
    O().RedrawTool();
    EXPECT_FALSE(O().HasImages());

    for (int command : {ID_RED_PENCIL, ID_WHITEBOARD}) {
        Command(command);
        ASSERT_TRUE(O().HasImages()) << command;
        EXPECT_TRUE(O().isVisible() && O().HasNativeWindow()) << command;
        EXPECT_EQ(O().Canvas().size(), QSize(1000, 750));
        // (150, 100) lies on the stroke drawn before the overlay was turned off.
        EXPECT_NE(Rgb(O().Canvas(), 150, 100), kRed) << command; // the old drawing is gone
        EXPECT_FALSE(O().CanUndo());
        Stroke({{100, 200}, {200, 200}});
        EXPECT_EQ(Rgb(O().Shown(), 150, 200), Rgb(O().Canvas(), 150, 200));
        EXPECT_TRUE(O().CanUndo());
        O().Undo();
        // Undoing the one stroke must bring the canvas back to the background, whether that is the
        // screen or the whiteboard.
        EXPECT_EQ(Rgb(O().Canvas(), 150, 200), Rgb(O().Background(), 150, 200)) << command;
        O().TurnOff();
        EXPECT_FALSE(O().HasImages());
    }
}

TEST_F(OverlayFixture, TurningOffKeepsTheWindowAnOpenMenuHangsOn) {
    Command(ID_RED_PENCIL);
    auto* menu = new QMenu(&O());
    menu->addAction(QStringLiteral("x"));
    menu->popup({10, 10});
    ASSERT_TRUE(menu->isVisible());
    O().TurnOff();
    // The images go at once, but the native window has to stay while a popup is attached to it. It
    // is given up at the next turning off, when no menu is open.
    EXPECT_FALSE(O().HasImages());
    EXPECT_TRUE(O().HasNativeWindow());
    menu->close();
    delete menu;
    Command(ID_RED_PENCIL);
    EXPECT_TRUE(O().isVisible());
    O().TurnOff();
    EXPECT_FALSE(O().HasNativeWindow());
}

} // namespace
} // namespace pavix::overlay::test
