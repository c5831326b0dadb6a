/*
 * Tests the tap collector behind the calibration dialogs without any window or connection. Track
 * events go in one by one: pen-down reports add samples, a pen-up averages them into the current
 * target, and the returned outcome tells what happened. After four pad or nine board taps the
 * means are reduced to a calibration record, which separate tests check with fixed numbers. The
 * collector follows the first device it hears, and another device sends it back to the second
 * target.
 */
#include "pointer/dialogs/CalibrationTaps.h"
#include "platform/Tick.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

using pavix::BoardCalibration;
using pavix::CalibrationTaps;
using pavix::PadCalibration;
using pavix::TapMean;
using pavix::TestClock;
using pavix::TrackEvent;
using Outcome = CalibrationTaps::Outcome;

namespace {

constexpr std::uint32_t kId = 0x80001234;

TrackEvent Down(int x, int y, std::uint32_t id = kId) {
    return {id, x, y, 1, 1};
}
TrackEvent Up(std::uint32_t id = kId) {
    // The position is 0, 0, so a pen-up that was sampled by mistake would pull the mean towards
    // zero.
    return {id, 0, 0, 0, 1};
}

// One sample per tap makes the mean equal to the given point. The result is that of the pen-up,
// which is where a tap is judged.
Outcome Tap(CalibrationTaps& taps, int x, int y, std::uint32_t id = kId) {
    taps.OnTrack(Down(x, y, id));
    return taps.OnTrack(Up(id));
}

// Lays the event out as a 16-byte message, low byte first: type at 0, device at 2, x at 6, y at
// 10, then the two flags. The 32-bit fields are not aligned, so they are written byte by byte;
// negative coordinates pass through as unsigned.
std::array<std::uint8_t, 16> Bytes(const TrackEvent& e, std::uint16_t type = 2) {
    std::array<std::uint8_t, 16> m{};
    m[0] = std::uint8_t(type), m[1] = std::uint8_t(type >> 8);
    auto put = [&](int at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            m[at + i] = std::uint8_t(v >> (8 * i));
    };
    put(2, e.deviceId), put(6, std::uint32_t(e.x)), put(10, std::uint32_t(e.y));
    m[14] = e.penDown, m[15] = e.inRange;
    return m;
}

} // namespace

TEST(CalibrationTaps, ATapKeepsOnlyItsFirst21SamplesAndMeansTruncateTowardZero) {
    CalibrationTaps taps(CalibrationTaps::Kind::Board);
    // Reports after the 21st still return Sampled but are not stored. If all 30 counted, the mean
    // of x would be 114 instead of 110.
    for (int i = 0; i < 30; ++i)
        EXPECT_EQ(taps.OnTrack(Down(100 + i, -1 - (i % 2))), Outcome::Sampled);
    EXPECT_EQ(taps.SampleCount(), 21u);
    EXPECT_EQ(taps.OnTrack(Up()), Outcome::Advanced);
    // x: 100..120 -> 110; y: eleven -1 and ten -2 -> -1.476 -> -1 (not -2).
    EXPECT_EQ(taps.Mean(0), (TapMean{110, -1}));
    EXPECT_EQ(taps.SampleCount(), 0u);
    EXPECT_EQ(taps.CurrentIndex(), 1);
}

TEST(CalibrationTaps, PadAdvancesOnlyTwoSecondsAfterTheLastAdvance) {
    TestClock clock(50000);
    CalibrationTaps taps(CalibrationTaps::Kind::Pad);
    EXPECT_EQ(Tap(taps, 100, 200), Outcome::Advanced);
    ASSERT_EQ(taps.CurrentIndex(), 1);

    clock.Advance(1500);
    // A tap made too early is stored for the current corner without moving on, so a later tap at
    // the same corner overwrites it, as 120, 910 does below.
    EXPECT_EQ(Tap(taps, 110, 900), Outcome::Replaced);
    EXPECT_EQ(taps.CurrentIndex(), 1);
    EXPECT_EQ(taps.Mean(0), (TapMean{100, 200})) << "the accepted corner stays";
    EXPECT_EQ(taps.Mean(1), (TapMean{110, 900}));

    clock.Advance(500); // 2000 ms after the first advance, not after the replaced tap
    EXPECT_EQ(Tap(taps, 120, 910), Outcome::Advanced);
    EXPECT_EQ(taps.CurrentIndex(), 2);
    EXPECT_EQ(taps.Mean(1), (TapMean{120, 910}));

    clock.Advance(2000);
    EXPECT_EQ(Tap(taps, 800, 905), Outcome::Advanced);
    ASSERT_EQ(taps.CurrentIndex(), 3);
    // The two-second wait guards only the step to a next corner, so the fourth tap needs none.
    clock.Advance(10); // the last corner ends at once
    EXPECT_EQ(Tap(taps, 790, 195), Outcome::Finished);
    EXPECT_TRUE(taps.IsFinished());
    EXPECT_EQ(taps.OnTrack(Down(1, 1)), Outcome::Ignored) << "nothing after the end";

    PadCalibration cal = taps.PadResult();
    EXPECT_EQ(cal.deviceId, kId);
    EXPECT_EQ(cal.X[0], 110); // (100 + 120) / 2
    EXPECT_EQ(cal.X[1], 795); // (800 + 790) / 2
    EXPECT_EQ(cal.X[2], 1024);
    EXPECT_EQ(cal.X[3], 1024);
    EXPECT_EQ((std::array{cal.Y[0], cal.Y[1], cal.Y[2], cal.Y[3]}),
              (std::array{200, 910, 905, 195}));
}

TEST(CalibrationTaps, PadEdgeMeansTruncateTowardZero) {
    // The left edge averages corners 0 and 1: (-3 + 0) / 2 = -1.5 gives -1, where rounding down
    // would give -2. The right edge takes corners 2 and 3, 5.5 giving 5.
    const TapMean taps[4] = {{-3, 1}, {0, 2}, {5, 3}, {6, 4}};
    PadCalibration cal = CalibrationTaps::ReducePad(7, taps);
    EXPECT_EQ(cal.X[0], -1);
    EXPECT_EQ(cal.X[1], 5);
}

TEST(CalibrationTaps, BoardReductionPushesOutToTheEdgesAndClampsAtZero) {
    struct Case {
        const char* name;
        int cols[3]; // device x of the three columns (all rows alike)
        int rows[3]; // device y of the three rows
        int X[3];
        int Y[3];
    };
    // Each outer line moves out by a quarter of its distance to the middle line, which stays put.
    // In the regular case X is 2000 - 3000 / 4 = 1250 and 9000 + 4000 / 4 = 10000. Results below
    // zero become 0 at either end, as the reversed axis shows with 500 - 4500 / 4.
    const Case cases[] = {
        {"regular", {2000, 5000, 9000}, {1000, 4000, 7200}, {1250, 5000, 10000}, {250, 4000, 8000}},
        {"clamped", {100, 5000, 9000}, {30, 4000, 7000}, {0, 5000, 10000}, {0, 4000, 7750}},
        {"reversed axis",
         {9000, 5000, 500},
         {7000, 4000, 1000},
         {10000, 5000, 0},
         {7750, 4000, 250}},
        // -(c1 - c0) / 4 with c1 - c0 = -3 truncates to 0, not -1.
        {"truncation", {7, 4, 1}, {10, 13, 16}, {7, 4, 1}, {10, 13, 16}},
    };
    for (const Case& c : cases) {
        TapMean taps[9];
        for (int k = 0; k < 9; ++k)
            taps[k] = {c.cols[k % 3], c.rows[k / 3]};
        // Taps are ordered row by row, so k % 3 selects the column and k / 3 the row.
        BoardCalibration cal = CalibrationTaps::ReduceBoard(42, taps);
        EXPECT_EQ(cal.deviceId, 42u) << c.name;
        EXPECT_EQ((std::array{cal.X[0], cal.X[1], cal.X[2]}), (std::array{c.X[0], c.X[1], c.X[2]}))
            << c.name;
        EXPECT_EQ((std::array{cal.Y[0], cal.Y[1], cal.Y[2]}), (std::array{c.Y[0], c.Y[1], c.Y[2]}))
            << c.name;
    }

    // Column and row means truncate: c0 = 305 / 3 = 101, r0 = 122 / 3 = 40.
    const TapMean uneven[9] = {{101, 40},  {201, 40},  {301, 42},  {102, 100}, {201, 100},
                               {301, 100}, {102, 200}, {201, 200}, {301, 200}};
    BoardCalibration cal = CalibrationTaps::ReduceBoard(1, uneven);
    // The middle column averages 201 and the middle row 100, so the steps are 100 and 60, giving
    // 76 and 25.
    EXPECT_EQ(cal.X[0], 101 - 100 / 4);
    EXPECT_EQ(cal.Y[0], 40 - 60 / 4);
}

TEST(CalibrationTaps, NineBoardTapsEndWithTheReducedRecord) {
    CalibrationTaps taps(CalibrationTaps::Kind::Board);
    TapMean means[9];
    for (int k = 0; k < 9; ++k) {
        // Adding and subtracting k makes every tap differ from its row and column neighbours, so a
        // tap stored under the wrong index would change the inputs of the reduction.
        means[k] = {1000 + 4000 * (k % 3) + k, 800 + 3000 * (k / 3) - k};
        EXPECT_EQ(Tap(taps, means[k].x, means[k].y), k == 8 ? Outcome::Finished : Outcome::Advanced)
            << k;
    }
    // The expected record comes from ReduceBoard itself, so this checks the collecting and
    // ordering of taps; the arithmetic is covered by the fixed numbers above.
    BoardCalibration got = taps.BoardResult(), want = CalibrationTaps::ReduceBoard(kId, means);
    EXPECT_EQ(got.deviceId, kId);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(got.X[i], want.X[i]);
        EXPECT_EQ(got.Y[i], want.Y[i]);
    }
}

TEST(CalibrationTaps, AnotherDeviceRestartsAtTheSecondTargetKeepingTheFirstId) {
    CalibrationTaps taps(CalibrationTaps::Kind::Board);
    Tap(taps, 10, 20);
    Tap(taps, 30, 40);
    ASSERT_EQ(taps.CurrentIndex(), 2);
    taps.OnTrack(Down(55, 55)); // a tap under way is dropped by the restart

    // The foreign report only triggers the restart. It is not sampled, and its id does not replace
    // the stored one.
    EXPECT_EQ(taps.OnTrack(Down(1, 1, 0x99)), Outcome::SecondDevice);
    EXPECT_EQ(taps.CurrentIndex(), 1);
    EXPECT_EQ(taps.DeviceId(), kId);
    EXPECT_EQ(taps.SampleCount(), 0u);
    EXPECT_EQ(taps.Mean(0), (TapMean{10, 20}));
    EXPECT_EQ(taps.OnTrack(Up()), Outcome::Ignored) << "the dropped tap's pen-up";

    // The first device simply continues at target 1, overwriting the mean stored there before the
    // restart.
    Tap(taps, 70, 80);
    EXPECT_EQ(taps.CurrentIndex(), 2);
    EXPECT_EQ(taps.Mean(1), (TapMean{70, 80}));
}

TEST(CalibrationTaps, OutOfRangeAndStrayPenUpAreIgnored) {
    CalibrationTaps taps(CalibrationTaps::Kind::Board);
    // Pen-down is set but in-range is not, and range is what decides. Device id 0 means that no
    // device has been taken up yet.
    EXPECT_EQ(taps.OnTrack({0x55, 5, 5, 1, 0}), Outcome::Ignored);
    EXPECT_EQ(taps.DeviceId(), 0u) << "an out-of-range report names no device";
    EXPECT_EQ(taps.SampleCount(), 0u);
    EXPECT_EQ(taps.OnTrack(Up()), Outcome::Ignored);
    EXPECT_EQ(taps.CurrentIndex(), 0);

    taps.OnTrack(Down(8, 9));
    EXPECT_EQ(taps.OnTrack({kId, 0, 0, 0, 0}), Outcome::Ignored) << "leaving range is no pen-up";
    EXPECT_EQ(taps.SampleCount(), 1u);
    // Range counts before the device id, so a foreign pen that is out of range causes no restart.
    // The sample taken above survives both reports, and the next pen-up completes the tap.
    EXPECT_EQ(taps.OnTrack({0x55, 0, 0, 1, 0}), Outcome::Ignored) << "nor a second device";
    EXPECT_EQ(taps.OnTrack(Up()), Outcome::Advanced);
}

TEST(CalibrationTaps, OnlyWholeTrackEventsCount) {
    CalibrationTaps taps(CalibrationTaps::Kind::Board);
    const auto good = Bytes(Down(-5, 300));
    EXPECT_EQ(taps.OnMessage(good.data(), 15), Outcome::Ignored);
    EXPECT_EQ(taps.OnMessage(nullptr, 16), Outcome::Ignored);
    // 0x0202 and 0x8002 share their low byte with the accepted type 2, so both bytes of the type
    // have to be compared.
    for (std::uint16_t type : {1, 3, 0x0202, 0x8002}) {
        const auto other = Bytes(Down(-5, 300), type);
        EXPECT_EQ(taps.OnMessage(other.data(), other.size()), Outcome::Ignored) << type;
    }
    EXPECT_EQ(taps.DeviceId(), 0u);

    // The size check is a minimum of 16 bytes, not an exact match; the bytes after the event are
    // not used.
    std::uint8_t slot[104] = {}; // a longer message still carries its event in front
    std::memcpy(slot, good.data(), good.size());
    EXPECT_EQ(taps.OnMessage(slot, sizeof slot), Outcome::Sampled);
    const auto up = Bytes(Up());
    EXPECT_EQ(taps.OnMessage(up.data(), up.size()), Outcome::Advanced);
    EXPECT_EQ(taps.DeviceId(), kId);
    EXPECT_EQ(taps.Mean(0), (TapMean{-5, 300}));
}
