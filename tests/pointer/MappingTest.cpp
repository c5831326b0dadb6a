/*
 * Checks how raw pen positions become screen pixels and absolute values from 0 to 65535, for a
 * board calibrated by three values per axis and a pad calibrated by two x edges and four corner
 * heights. The mapping tests build a record with Board or Pad and pass the screen size in, so they
 * share no state. The PointerScreen tests use a screen size and origin that outlive a test, so
 * each sets the values it relies on before it reads them.
 */
#include "pointer/CTouchBoard.h"
#include "pointer/CTouchPad.h"
#include "pointer/CalibrationMapping.h"
#include "pointer/PointerScreen.h"

#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

namespace pavix {
namespace {

BoardCalibration Board(int x0, int x1, int x2, int y0, int y1, int y2) {
    BoardCalibration c;
    c.X[0] = x0, c.X[1] = x1, c.X[2] = x2;
    c.Y[0] = y0, c.Y[1] = y1, c.Y[2] = y2;
    return c;
}

// Y runs top-left, bottom-left, bottom-right, top-right. X[2] and X[3] get the same 1024 in each
// record, so no case here varies them.
PadCalibration Pad(int left, int right, int y0, int y1, int y2, int y3) {
    PadCalibration c;
    c.X[0] = left, c.X[1] = right, c.X[2] = c.X[3] = 1024;
    c.Y[0] = y0, c.Y[1] = y1, c.Y[2] = y2, c.Y[3] = y3;
    return c;
}

TEST(BoardMapping, EdgesCentreAndClamp) {
    const BoardCalibration c = Board(0, 2048, 4096, 0, 2048, 4096);
    struct Case {
        int x, pixel, absolute;
    } cases[] = {
        {2048, 512, 32768}, {4096, 1023, 65535}, {5000, 1024, 65535},
        {0, 0, 0},          {-300, 0, 0},        {1024, 256, 16384},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.x);
        // The centre 2048 still belongs to the lower half: 2048 * 512 / 2048 = 512. The upper half
        // starts from 511, so 4096 gives 1023, while 5000 clamps to the width itself, 1024.
        EXPECT_EQ(MapToScreen(c, k.x, 2048, 1024, 768).x, k.pixel);
        EXPECT_EQ(MapToAbsolute(c, k.x, 2048).x, k.absolute);
    }
    // y uses its own values and the height.
    EXPECT_EQ(MapToScreen(c, 0, 4096, 1024, 768).y, 767);
    EXPECT_EQ(MapToAbsolute(c, 0, 4096).y, 65535);
}

TEST(BoardMapping, DecreasingCalibrationPicksHalvesDifferently) {
    // A board mounted mirrored: the pixel mapping looks at the side away from
    // X[0], the absolute mapping at a strict comparison with the centre.
    const BoardCalibration c = Board(4096, 2048, 0, 0, 0, 0);
    // Raw 1024 is halfway between X[1] and X[2], so the pixel is 767. The absolute value fails x >
    // X[1] and uses the X[0] half: 3072 * 32768 / 2048 = 49152, one more than the 32767 + 16384 of
    // the other half.
    EXPECT_EQ(MapToScreen(c, 1024, 0, 1024, 768).x, 511 + 256);
    EXPECT_EQ(MapToAbsolute(c, 1024, 0).x, 32768 + 16384);
}

TEST(BoardMapping, AllZeroRecordMapsToOriginPixel) {
    const BoardCalibration c;
    EXPECT_EQ(MapToScreen(c, 1234, 999, 1024, 768), (MapPoint{0, 0}));
    // The absolute half is chosen by x > X[1]: -1 from the zero span plus 32767.
    EXPECT_EQ(MapToAbsolute(c, 1234, 999), (MapPoint{32766, 32766}));
    // Zero is not above X[1] = 0, so the other half applies and its -1 clamps to 0.
    EXPECT_EQ(MapToAbsolute(c, 0, 0), (MapPoint{0, 0}));
}

TEST(PadMapping, LevelTabletIgnoresXForY) {
    const PadCalibration c = Pad(1000, 9000, 1000, 7000, 7000, 1000);
    for (int x : {1000, 5000, 9000}) {
        SCOPED_TRACE(x);
        // 4000 is 3000 of the 6000 units between top and bottom, hence half the height at each x.
        EXPECT_EQ(MapToScreen(c, x, 4000, 1024, 768).y, 384);
        EXPECT_EQ(MapToAbsolute(c, x, 4000).y, 32768);
    }
    EXPECT_EQ(MapToScreen(c, 5000, 4000, 1024, 768).x, 512);
}

TEST(PadMapping, TiltedTabletCornersHitTheEdges) {
    // Top-left, bottom-left, bottom-right, top-right taps of a tilted tablet.
    const PadCalibration c = Pad(1000, 9000, 1000, 7000, 7600, 1400);
    // At x = 9000 the top and bottom edges are 1400 and 7600, at x = 1000 they are 1000 and 7000.
    // Unlike the board, the pad reaches the full width at its calibrated edge.
    EXPECT_EQ(MapToScreen(c, 9000, 1400, 1024, 768), (MapPoint{1024, 0}));
    EXPECT_EQ(MapToScreen(c, 9000, 7600, 1024, 768), (MapPoint{1024, 768}));
    EXPECT_EQ(MapToScreen(c, 1000, 1000, 1024, 768), (MapPoint{0, 0}));
    EXPECT_EQ(MapToAbsolute(c, 9000, 7600), (MapPoint{65535, 65535}));
    // Beyond the edges the values clamp.
    EXPECT_EQ(MapToScreen(c, 20000, 20000, 1024, 768), (MapPoint{1024, 768}));
    EXPECT_EQ(MapToScreen(c, 0, 0, 1024, 768), (MapPoint{0, 0}));
}

TEST(PadMapping, EqualEdgesDegradeToClampedValues) {
    const PadCalibration c = Pad(5000, 5000, 1000, 1000, 1000, 1000);
    EXPECT_EQ(MapToScreen(c, 7000, 3000, 1024, 768), (MapPoint{0, 0}));
    // Extreme values from a hand-edited config.ini must not overflow.
    const PadCalibration wild = Pad(INT32_MIN, INT32_MAX, INT32_MAX, INT32_MIN, 0, -1);
    const MapPoint p = MapToScreen(wild, 65535, 65535, 1024, 768);
    EXPECT_TRUE(p.x >= 0 && p.x <= 1024 && p.y >= 0 && p.y <= 768);
}

TEST(PointerScreen, StartTakesThePrimaryScreen) {
    int argc = 1;
    char name[] = "pavix_pointer_tests";
    char* argv[] = {name, nullptr};
    // Qt needs this object before primaryScreen() is used, and argc and argv must outlive it.
    QGuiApplication app(argc, argv); // offscreen in the test environment
    const QSize size = QGuiApplication::primaryScreen()->size();
    // Overwrites any size left by another test, so the checks below depend on
    // InitPointerScreenSize.
    SetPointerScreenSize(1, 1);
    InitPointerScreenSize();
    EXPECT_EQ(CTouchPad::ScreenWidth(), size.width());
    EXPECT_EQ(CTouchPad::ScreenHeight(), size.height());
    EXPECT_EQ(CTouchBoard::ScreenWidth(), size.width());
    EXPECT_EQ(CTouchBoard::ScreenHeight(), size.height());
}

TEST(PointerScreen, DisplayChangeReplacesBothClasses) {
    SetPointerScreenSize(1024, 768);
    EXPECT_EQ(CTouchPad::ScreenWidth(), 1024);
    EXPECT_EQ(CTouchBoard::ScreenHeight(), 768);
    SetPointerScreenSize(1280, 1024); // what the display-change handler does
    EXPECT_EQ(CTouchPad::ScreenWidth(), 1280);
    EXPECT_EQ(CTouchPad::ScreenHeight(), 1024);
    EXPECT_EQ(CTouchBoard::ScreenWidth(), 1280);
    EXPECT_EQ(CTouchBoard::ScreenHeight(), 1024);

    CTouchBoard board;
    const std::int32_t X[3] = {0, 2048, 4096}, Y[3] = {0, 1536, 3072};
    board.SetCalibration(1, X, Y);
    EXPECT_EQ(board.MapToScreen(4096, 3072), (MapPoint{1279, 1023}));
    // The same board, not calibrated again, must follow the new size, so the size has to be read
    // when mapping.
    SetPointerScreenSize(1024, 768);
    EXPECT_EQ(board.MapToScreen(4096, 3072), (MapPoint{1023, 767}));
}

TEST(PointerScreen, CursorPixelsMoveByThePenScreensOrigin) {
    const struct {
        int ox, oy, x, y, dx, dy;
    } cases[] = {
        {0, 0, 10, 20, 10, 20},           // the primary at the origin
        {1920, 0, 0, 767, 1920, 767},     // beside it
        {-1280, -200, 1279, 0, -1, -200}, // left of and above it
        {3840, 2160, 3839, 2159, 7679, 4319},
    };
    for (const auto& c : cases) {
        SetPointerScreenOrigin(c.ox, c.oy);
        int x = c.x, y = c.y;
        PointerPixelToDesktop(x, y);
        EXPECT_EQ(x, c.dx) << c.ox << "," << c.oy;
        EXPECT_EQ(y, c.dy) << c.ox << "," << c.oy;
    }
    // The origin outlives this test, so later ones get zero back.
    SetPointerScreenOrigin(0, 0);
}

} // namespace
} // namespace pavix
