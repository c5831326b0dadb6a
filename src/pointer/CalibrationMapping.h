#pragma once
// Device point to screen pixel and to absolute mouse units (0..65535), in the
// integer arithmetic the calibrations were measured with.
#include "pointer/CalibrationRecords.h"

namespace pavix {

struct MapPoint {
    int x = 0;
    int y = 0;
    bool operator==(const MapPoint&) const = default;
};

constexpr int kAbsoluteMax = 65535;

MapPoint MapToScreen(const BoardCalibration& cal, int x, int y, int width, int height);
MapPoint MapToAbsolute(const BoardCalibration& cal, int x, int y);
MapPoint MapToScreen(const PadCalibration& cal, int x, int y, int width, int height);
MapPoint MapToAbsolute(const PadCalibration& cal, int x, int y);

} // namespace pavix
