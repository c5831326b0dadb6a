/*
 * Turns target points on the device into a flat list of timed pen samples. Each target becomes a
 * run of pen-down samples closed by a pen-up one, and the targets start far enough apart that the
 * list comes out in ascending atMs order.
 */
#include "CalibrationScript.h"

namespace tablet {

namespace {

void AddTap(std::vector<ScriptStep>& steps, ReportKind kind, std::uint32_t deviceId, int startMs,
            int x, int y) {
    // The bound is inclusive: twelve pen-down samples at 0 to 110 ms, then a thirteenth at 120 ms
    // with no flags.
    for (int i = 0; i <= kSamplesPerTap; ++i) {
        ScriptStep s;
        s.atMs = startMs + i * kSampleIntervalMs;
        s.x = x;
        s.y = y;
        s.flags = i < kSamplesPerTap ? kFlagPenDown : 0; // the last one lifts the pen
        s.command = PenCommand(kind, deviceId, x, y, s.flags);
        steps.push_back(std::move(s));
    }
}

constexpr int Tenth(int max, int tenths) {
    // Multiplying first keeps the fraction: for 1000 and 9 this gives 900, while 9 / 10 alone
    // would be 0.
    return max * tenths / 10;
}

} // namespace

std::vector<ScriptStep> PadCalibrationScript(std::uint32_t deviceId) {
    const int left = Tenth(kMaxX, 1), right = Tenth(kMaxX, 9);
    const int top = Tenth(kMaxY, 1), bottom = Tenth(kMaxY, 9);
    const int corners[4][2] = {{left, top}, {left, bottom}, {right, bottom}, {right, top}};
    std::vector<ScriptStep> steps;
    for (int i = 0; i < 4; ++i)
        AddTap(steps, ReportKind::Pad, deviceId, kLeadInMs + i * kPadTapSpacingMs, corners[i][0],
               corners[i][1]);
    return steps;
}

std::vector<ScriptStep> BoardCalibrationScript(std::uint32_t deviceId) {
    const int xs[3] = {Tenth(kMaxX, 1), kMaxX / 2, Tenth(kMaxX, 9)};
    const int ys[3] = {Tenth(kMaxY, 1), kMaxY / 2, Tenth(kMaxY, 9)};
    std::vector<ScriptStep> steps;
    // k % 3 picks the column and k / 3 the row, so k = 5 is the right target of the middle row,
    // starting at 500 + 5 * 700 = 4000 ms.
    for (int k = 0; k < 9; ++k)
        AddTap(steps, ReportKind::Board, deviceId, kLeadInMs + k * kBoardTapSpacingMs, xs[k % 3],
               ys[k / 3]);
    return steps;
}

std::vector<ScriptStep> CalibrationScript(ReportKind kind, std::uint32_t deviceId) {
    return kind == ReportKind::Pad ? PadCalibrationScript(deviceId)
                                   : BoardCalibrationScript(deviceId);
}

} // namespace tablet
