#pragma once
// What the Calibrate button plays: the taps a careful user makes on the
// calibration targets, as timed simulator commands.
#include "TabletModel.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tablet {

struct ScriptStep {
    int atMs = 0; // from the start of the script
    int x = 0;
    int y = 0;
    int flags = 0;
    std::string command;
};

// Timing of one tap and of the sequence.
constexpr int kLeadInMs = 500;          // time to look at the dialog before the first tap
constexpr int kSamplesPerTap = 12;      // the pad drops the first six pen-down samples
constexpr int kSampleIntervalMs = 10;   // a tablet reports about 100 times a second
constexpr int kPadTapSpacingMs = 2200;  // the pad dialog advances at most every 2000 ms
constexpr int kBoardTapSpacingMs = 700; // the board dialog advances at once

// The four pad corners at 10 % and 90 % of the device range, in the order
// the pad dialog asks for them (top-left, bottom-left, bottom-right,
// top-right), so the calibrated area is the middle 80 % of the pad and the
// strip right of it holds the hot keys.
std::vector<ScriptStep> PadCalibrationScript(std::uint32_t deviceId);
// The nine board targets (10 %, 50 %, 90 % across and down, row by row). The
// board record pushes the outer lines out by a quarter of their distance to
// the centre, so the whole device range then spans the screen.
std::vector<ScriptStep> BoardCalibrationScript(std::uint32_t deviceId);

std::vector<ScriptStep> CalibrationScript(ReportKind kind, std::uint32_t deviceId);

} // namespace tablet
