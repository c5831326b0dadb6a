#pragma once
// The two calibration records, each tied to the device id it was made with.
#include <cstdint>

namespace pavix {

// Touch pad: X[0] left edge, X[1] right edge, X[2..3] always 1024;
// Y = top-left, bottom-left, bottom-right, top-right tap y.
struct PadCalibration {
    std::uint32_t deviceId = 0;
    std::int32_t X[4] = {0, 0, 0, 0};
    std::int32_t Y[4] = {0, 0, 0, 0};
};

// Touch board: device x and y of the left/top edge, the centre, the right/bottom edge.
struct BoardCalibration {
    std::uint32_t deviceId = 0;
    std::int32_t X[3] = {0, 0, 0};
    std::int32_t Y[3] = {0, 0, 0};
};

} // namespace pavix
