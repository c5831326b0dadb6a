#include "PointerTestSupport.h"

#include "platform/Tick.h"
#include "pointer/CTouchBoard.h"
#include "pointer/PointerScreen.h"
#include "support/RecordingInjector.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace pavix {
namespace {
using namespace pavix::test;

constexpr std::uint32_t kId = 0x00000042;

constexpr std::int32_t kBoardX[3] = {0, 2048, 4096};
constexpr std::int32_t kBoardY[3] = {0, 1536, 3072};

class TouchBoardTest : public TouchFixture<CTouchBoard> {
  protected:
    TouchBoardTest() : TouchFixture(kId, 200000) {
        SetPointerScreenSize(1024, 768);
        board.SetCalibration(kId, kBoardX, kBoardY);
    }

    CTouchBoard& board = pointer;
};

TEST_F(TouchBoardTest, LeftCtrlTipIsTheButton) {
    Down(2048, 1536);
    ASSERT_FALSE(injector.Records().empty());
    EXPECT_EQ(injector.Records().front().mi.dwFlags, LD); // before any move
    clock.Advance(100);
    Up();
    clock.Advance(400); // second pen-down 500 ms after the first
    Down(1024, 768);
    clock.Advance(100);
    Up();
    // Two taps give three left pairs, and the first two pairs carry position 0, 0. Only the last
    // has the second tap's place: 1024 of 4096 is a quarter, 16384.
    EXPECT_EQ(Buttons(injector), (std::vector<MouseEvent>{{LD, 0, 0},
                                                          {LU, 0, 0},
                                                          {LD, 0, 0},
                                                          {LU, 0, 0},
                                                          {LD, 16384, 16384},
                                                          {LU, 16384, 16384}}));
}

// The switch is read when a touch begins: flipping it mid-touch neither
// leaves the tip's press down nor sends an up that had no down.
TEST_F(TouchBoardTest, LeftCtrlSwitchedMidTouchKeepsTheTouchsMode) {
    Down(2048, 1536);
    board.SetLeftCtrl(false);
    clock.Advance(100);
    Up();
    EXPECT_EQ(ButtonFlags(injector), (std::vector<std::uint32_t>{LD, LU}));

    clock.Advance(5000);
    injector.Clear();
    Down(2048, 1536);
    board.SetLeftCtrl(true);
    clock.Advance(100);
    Up();
    // Begun without LeftCtrl: the short touch is a tap's click.
    EXPECT_EQ(ButtonFlags(injector), (std::vector<std::uint32_t>{LD, LU}));
    EXPECT_EQ(Buttons(injector).front().x, 32768);
}

TEST_F(TouchBoardTest, TapsWithoutLeftCtrl) {
    // A tap clicks from 15 to 199 ms inclusive. Drift of 15 units per report is tolerated and the
    // click still lands on the starting point, while 40 per report cancels it.
    board.SetLeftCtrl(false);
    struct Case {
        Tick duration;
        int dxPerReport;
        bool click;
    } cases[] = {{100, 15, true}, {14, 0, false},  {15, 0, true},
                 {199, 0, true},  {200, 0, false}, {100, 40, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.duration);
        clock.Advance(5000);
        injector.Clear();
        Touch(2048, 1536, c.duration, c.dxPerReport);
        if (c.click)
            EXPECT_EQ(Buttons(injector),
                      (std::vector<MouseEvent>{{LD, 32768, 32768}, {LU, 32768, 32768}}));
        else
            EXPECT_TRUE(Buttons(injector).empty());
    }
}

TEST_F(TouchBoardTest, DoubleClickKeepsTheSingleClickTime) {
    board.SetLeftCtrl(false);
    Touch(2048, 1536, 100);
    clock.Advance(200); // pen-ups 300 ms apart
    injector.Clear();
    Touch(2100, 1536, 100);
    EXPECT_EQ(ButtonFlags(injector), (std::vector<std::uint32_t>{LD, LU, LD, LU}));
    // 800 ms after the last single click: too late for another double.
    clock.Advance(400);
    injector.Clear();
    Touch(2048, 1536, 100);
    EXPECT_EQ(ButtonFlags(injector), (std::vector<std::uint32_t>{LD, LU}));
}

TEST_F(TouchBoardTest, LongPressGivesOneRightClick) {
    board.SetLeftCtrl(false);
    for (Tick hold : {2500u, 4000u}) {
        SCOPED_TRACE(hold);
        clock.Advance(5000);
        injector.Clear();
        Touch(2048, 1536, hold);
        EXPECT_EQ(ButtonFlags(injector), (std::vector<std::uint32_t>{RD, RU}));
    }
    // At 1900 ms the press is too long for a tap and too short for a right click, so no button is
    // sent.
    clock.Advance(5000);
    injector.Clear();
    Touch(2048, 1536, 1900);
    EXPECT_TRUE(Buttons(injector).empty());
}

TEST_F(TouchBoardTest, EarlySmallMovesPlaceCursorWithoutMoveRecords) {
    board.SetLeftCtrl(false);
    Down(2048, 1536);
    clock.Advance(50);
    Down(2080, 1536); // about 450 abs units, inside the first 199 ms
    EXPECT_EQ(CountMoves(injector), 0);
    // Past the centre the pixel counts from (W - 1) / 2.
    EXPECT_EQ(injector.Placements().back(), (CursorPoint{519, 384}));
    clock.Advance(200);
    // The pen has not moved since the last report; elapsed time alone lets the move through.
    Down(2080, 1536); // past 199 ms: moves are synthesised
    EXPECT_EQ(CountMoves(injector), 1);
}

TEST_F(TouchBoardTest, OutputOffStillPlacesCursor) {
    board.SetLeftCtrl(false);
    board.SetMouseOutputEnabled(0);
    Touch(2048, 1536, 100);
    clock.Advance(300);
    Touch(4096, 3072, 2600, 0);
    EXPECT_TRUE(injector.Records().empty());
    EXPECT_EQ(injector.Placements().back(), (CursorPoint{1023, 767}));
    // With LeftCtrl the tip still presses and releases.
    board.SetLeftCtrl(true);
    clock.Advance(5000);
    Touch(2048, 1536, 100);
    EXPECT_EQ(ButtonFlags(injector), (std::vector<std::uint32_t>{LD, LU}));
}

// The tip's press (LeftCtrl) and a button bit go up on every reset (a
// reopen, a frame's device type, the receiver gone) and at exit.
TEST_F(TouchBoardTest, ResetAndDestructionReleaseWhatIsHeld) {
    struct Case {
        const char* what;
        bool leftCtrl;
        int buttons;
        std::vector<std::uint32_t> released;
    } cases[] = {{"tip", true, 8, {LU}},
                 {"button bit", false, 0x02 | 8, {RU}},
                 {"tip and bit", true, 0x01 | 0x02 | 8, {LU, RU}}};
    for (const Case& c : cases) {
        for (int end = 0; end < 3; ++end) {
            SCOPED_TRACE(std::string(c.what) + " " + std::to_string(end));
            auto b = std::make_unique<CTouchBoard>();
            b->SetCalibration(kId, kBoardX, kBoardY);
            b->SetLeftCtrl(c.leftCtrl);
            b->OnPenReport(kId, 2048, 1536, 0, 0, c.buttons);
            injector.Clear();
            if (end == 0)
                b->Reset(false);
            else if (end == 1)
                b->Reset(true);
            else
                b.reset();
            EXPECT_EQ(ButtonFlags(injector), c.released);
            injector.Clear();
            if (b)
                b->Reset(true);
            EXPECT_TRUE(Buttons(injector).empty());
        }
    }
    // A finished LeftCtrl touch holds nothing.
    Touch(2048, 1536, 100);
    injector.Clear();
    board.Reset(true);
    EXPECT_TRUE(Buttons(injector).empty());
}

TEST(TouchBoardScan, UncalibratedScanTouchGoesToOrigin) {
    TestClock clock(1000);
    // The board is never handed this injector, so constructing it is what routes the output here;
    // it has to be alive while the board is driven.
    RecordingInjector injector;
    SetPointerScreenSize(1024, 768);
    CTouchBoard board;
    board.OnScanTouch(true);
    EXPECT_EQ(injector.Placements(), (std::vector<CursorPoint>{{0, 0}}));
}

} // namespace
} // namespace pavix
