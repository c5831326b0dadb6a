// The Calibrate button's taps, checked the way pavix takes them: the pad's
// dispatcher drops the first six pen-down samples of a stroke, the dialogs
// average each tap, the pad dialog advances at most every 2000 ms, and the
// records built from the taps must map the pad sensibly onto the screen.
#include "CalibrationScript.h"
#include "SimControl.h"
#include "pointer/CalibrationMapping.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace tablet;
constexpr std::uint32_t kId = 0x80000001u;

struct Tap {
    int x, y;    // mean of the samples that get through
    int upAtMs;  // when the pen lifts
    int samples; // pen-down samples that get through
};

// The taps a calibration dialog sees; debounce: pen-down samples to drop per stroke.
std::vector<Tap> Taps(const std::vector<ScriptStep>& steps, int debounce) {
    std::vector<Tap> taps;
    long long sx = 0, sy = 0;
    int n = 0, down = 0;
    for (const auto& s : steps) {
        if (s.flags & kFlagPenDown) {
            if (++down > debounce && n < 21) {
                sx += s.x;
                sy += s.y;
                ++n;
            }
        } else {
            if (n)
                taps.push_back({int(sx / n), int(sy / n), s.atMs, n});
            sx = sy = n = down = 0;
        }
    }
    return taps;
}

TEST(CalibrationScript, PadTapsFourCornersInTheDialogsOrderAndPace) {
    auto steps = PadCalibrationScript(kId);
    auto taps = Taps(steps, 6);
    ASSERT_EQ(taps.size(), 4u);
    const int l = kMaxX / 10, r = kMaxX * 9 / 10, t = kMaxY / 10, b = kMaxY * 9 / 10;
    const int want[4][2] = {{l, t}, {l, b}, {r, b}, {r, t}}; // TL, BL, BR, TR
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(taps[i].x, want[i][0]);
        EXPECT_EQ(taps[i].y, want[i][1]);
        EXPECT_GE(taps[i].samples, 1);
        if (i > 0) {
            EXPECT_GE(taps[i].upAtMs - taps[i - 1].upAtMs, 2000 + 100); // clear of the 2 s rule
        }
    }
    EXPECT_GE(steps.front().atMs, 300) << "a moment to see the dialog first";
    EXPECT_EQ(steps.front().command, "pad 0x80000001 409 307 1");
    EXPECT_EQ(steps.back().command, "pad 0x80000001 3685 307 0");
    for (std::size_t i = 1; i < steps.size(); ++i)
        EXPECT_GE(steps[i].atMs, steps[i - 1].atMs);
}

TEST(CalibrationScript, PadRecordMapsTheMiddleOfThePadOntoTheScreen) {
    auto taps = Taps(PadCalibrationScript(kId), 6);
    ASSERT_EQ(taps.size(), 4u);
    pavix::PadCalibration cal;
    cal.deviceId = kId;
    cal.X[0] = (taps[0].x + taps[1].x) / 2;
    cal.X[1] = (taps[2].x + taps[3].x) / 2;
    cal.X[2] = cal.X[3] = 1024;
    for (int i = 0; i < 4; ++i)
        cal.Y[i] = taps[i].y;
    const int W = 1280, H = 1024;
    EXPECT_EQ(pavix::MapToScreen(cal, taps[0].x, taps[0].y, W, H), (pavix::MapPoint{0, 0}));
    EXPECT_EQ(pavix::MapToScreen(cal, taps[2].x, taps[2].y, W, H), (pavix::MapPoint{W, H}));
    auto mid = pavix::MapToScreen(cal, kMaxX / 2, kMaxY / 2, W, H);
    EXPECT_NEAR(mid.x, W / 2, 2);
    EXPECT_NEAR(mid.y, H / 2, 2);
    EXPECT_GT(kMaxX, cal.X[1] + 100) << "room right of the area for the hot-key strip";
}

TEST(CalibrationScript, BoardRecordSpansTheDeviceRangeOverTheScreen) {
    auto steps = BoardCalibrationScript(kId);
    EXPECT_EQ(steps.front().command.rfind("board 0x80000001 ", 0), 0u);
    auto taps = Taps(steps, 0);
    ASSERT_EQ(taps.size(), 9u);
    // Tap k = column + 3 x row; the column and row means pushed out to the edges.
    int c[3], r[3];
    for (int i = 0; i < 3; ++i) {
        c[i] = (taps[i].x + taps[i + 3].x + taps[i + 6].x) / 3;
        r[i] = (taps[3 * i].y + taps[3 * i + 1].y + taps[3 * i + 2].y) / 3;
    }
    EXPECT_LT(c[0], c[1]);
    EXPECT_LT(c[1], c[2]);
    EXPECT_LT(r[0], r[1]);
    EXPECT_LT(r[1], r[2]);
    pavix::BoardCalibration cal;
    cal.deviceId = kId;
    cal.X[0] = std::max(0, c[0] - (c[1] - c[0]) / 4);
    cal.X[1] = c[1];
    cal.X[2] = c[2] + (c[2] - c[1]) / 4;
    cal.Y[0] = std::max(0, r[0] - (r[1] - r[0]) / 4);
    cal.Y[1] = r[1];
    cal.Y[2] = r[2] + (r[2] - r[1]) / 4;
    const int W = 1280, H = 1024;
    auto origin = pavix::MapToScreen(cal, 0, 0, W, H);
    auto corner = pavix::MapToScreen(cal, kMaxX, kMaxY, W, H);
    EXPECT_EQ(origin, (pavix::MapPoint{0, 0}));
    EXPECT_GE(corner.x, W - 1);
    EXPECT_GE(corner.y, H - 1);
    auto centre = pavix::MapToScreen(cal, kMaxX / 2, kMaxY / 2, W, H);
    EXPECT_NEAR(centre.x, W / 2, 2);
    EXPECT_NEAR(centre.y, H / 2, 2);
    for (int k = 1; k < 9; ++k)
        EXPECT_GE(taps[k].upAtMs - taps[k - 1].upAtMs, 300) << "taps a person could make";
}

TEST(CalibrationScript, EveryCommandIsOneTheSimulatorTakes) {
    for (auto kind : {ReportKind::Pad, ReportKind::Board}) {
        for (const auto& s : CalibrationScript(kind, kId)) {
            char reply[128];
            EXPECT_EQ(pavix_sim_command(s.command.c_str(), reply, sizeof reply), 1)
                << s.command << ": " << reply;
        }
    }
    char reply[64];
    pavix_sim_command("reset", reply, sizeof reply);
}

} // namespace
