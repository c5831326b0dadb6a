/*
 * Checks the pixels of the clock hands on a 400 by 400 face with its centre at (200, 200). A time
 * becomes a position of 6 degrees each, the position becomes an angle of 450 - 6 * d, and the
 * angle and a length give a point, with y growing downwards. Each hand is a set of lines: the
 * first runs along the middle from tip to tail, and the others lie beside it.
 */
#include "clock/HandGeometry.h"

#include <gtest/gtest.h>

using namespace pavix::clock;

namespace {

constexpr int W = 400;
constexpr int H = 400;

TEST(HandGeometry, HourHandAtThreePointsRight) {
    const int d = HourHandPosition(3, 0);
    EXPECT_EQ(d, 15);
    EXPECT_EQ(HourHandPosition(15, 0), 15) << "afternoon hours are reduced by 12";
    // The tip is 100 pixels from the centre and the tail 10 behind it; the side lines are 4
    // shorter, which narrows the hand at its tip.
    const auto lines = HourHand(15, 0, W, H);
    EXPECT_EQ(lines[0].p1(), QPoint(300, 200));
    EXPECT_EQ(lines[0].p2(), QPoint(190, 200));
    EXPECT_EQ(lines[1].p1(), QPoint(296, 200));
}

TEST(HandGeometry, HourHandAtHalfPastTwelveIsJustPastTheTop) {
    // 12 * 5 + 30 / 12 = 62 in whole numbers. Position 62 is past a full turn, and the angle still
    // works out: 450 - 372 = 78.
    EXPECT_EQ(HourHandPosition(12, 30), 62);
    EXPECT_EQ(HandAngleDegrees(62), 78);
    // 100 * cos 78 = 20.79, 100 * sin 78 = 97.81: truncated towards zero.
    EXPECT_EQ(HandPoint(62, 100, W, H), QPoint(220, 102));
    EXPECT_EQ(HourHand(0, 11, W, H)[0].p1(), QPoint(200, 100)) << "0:11 is still at the top";
}

TEST(HandGeometry, TruncatesTowardsZeroOnTheLeft) {
    // d = 40: 210 degrees; 125 * cos 210 = -108.25 gives x = 91.75, truncated to 91.
    EXPECT_EQ(HandPoint(40, 125, W, H), QPoint(91, 262));
    EXPECT_EQ(HandTail(40, W, H), QPoint(208, 195));
}

// Gives the side lines' tails relative to the middle line's tail, so one expected set fits every
// position with the same spread.
std::array<QPoint, 4> SideOffsets(int d) {
    const auto lines = MinuteHand(d, W, H);
    const QPoint tail = lines[0].p2();
    return {lines[1].p2() - tail, lines[2].p2() - tail, lines[3].p2() - tail, lines[4].p2() - tail};
}

const std::array<QPoint, 4> kVertical = {QPoint(0, -2), QPoint(0, -1), QPoint(0, 1), QPoint(0, 2)};
const std::array<QPoint, 4> kHorizontal = {QPoint(-2, 0), QPoint(-1, 0), QPoint(1, 0),
                                           QPoint(2, 0)};

TEST(HandGeometry, MinuteHandSideLinesSpreadAcrossTheHand) {
    EXPECT_EQ(SideOffsets(15), kVertical);
    EXPECT_EQ(SideOffsets(21), kHorizontal);
    // The ranges' edges: 9 < d <= 20 and 40 <= d <= 50.
    for (int d : {9, 39, 51, 0, 30})
        EXPECT_EQ(SideOffsets(d), kHorizontal) << "d = " << d;
    for (int d : {10, 20, 40, 50})
        EXPECT_EQ(SideOffsets(d), kVertical) << "d = " << d;
    const auto lines = MinuteHand(15, W, H);
    EXPECT_EQ(lines[0].p1(), QPoint(325, 200));
    EXPECT_EQ(lines[1].p1(), QPoint(321, 200));
}

TEST(HandGeometry, SecondHandIsTwoLinesOnePixelApart) {
    const auto lines = SecondHand(30, W, H);
    EXPECT_EQ(lines[0].p1(), QPoint(200, 355));
    EXPECT_EQ(lines[0].p2(), QPoint(200, 190));
    EXPECT_EQ(lines[1].p1(), QPoint(201, 355));
    EXPECT_EQ(lines[1].p2(), QPoint(201, 190));
}

} // namespace
