/*
 * Maps raw device coordinates to screen pixels or absolute units, with integer rounding left to
 * MulDiv and the result clamped to the target range. The board treats x and y separately, each as
 * two straight pieces that meet near the centre tap. The pad scales x between its left and right
 * edges, then scales y between a top and a bottom worked out for that x.
 */
#include "pointer/CalibrationMapping.h"

#include "platform/MulDiv.h"

#include <algorithm>
#include <cstdint>

namespace pavix {
namespace {

// Calibration values come from config.ini unchecked, so differences wrap
// as 32-bit two's complement instead of overflowing.
std::int32_t Sub(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

int Clamp(std::int64_t v, int hi) {
    return static_cast<int>(std::clamp<std::int64_t>(v, 0, hi));
}

int BoardPixel(int v, const std::int32_t c[3], int size) {
    // Negative when v lies beyond the centre as seen from c[0], whichever way the axis runs. With
    // taps 1000, 5000, 9000 and size 1920, v = 7000 gives 959 + 960 * 2000 / 4000 = 1439.
    const std::int64_t side =
        (static_cast<std::int64_t>(c[1]) - v) * (static_cast<std::int64_t>(c[1]) - c[0]);
    std::int64_t p;
    if (side < 0)
        p = static_cast<std::int64_t>((size - 1) / 2) +
            MulDiv((size + 1) / 2, Sub(v, c[1]), Sub(c[2], c[1]));
    else
        p = MulDiv((size + 1) / 2, Sub(v, c[0]), Sub(c[1], c[0]));
    return Clamp(p, size);
}

int BoardAbsolute(int v, const std::int32_t c[3]) {
    std::int64_t a;
    if (v > c[1])
        a = static_cast<std::int64_t>(MulDiv(32768, Sub(v, c[1]), Sub(c[2], c[1]))) + 32767;
    else
        a = MulDiv(32768, Sub(v, c[0]), Sub(c[1], c[0]));
    return Clamp(a, kAbsoluteMax);
}

// The pad corrects a tilted tablet: the top and bottom edges are
// interpolated at this x between the left and right taps.
MapPoint PadMap(const PadCalibration& cal, int x, int y, int width, int height) {
    const std::int32_t dx = Sub(x, cal.X[0]);
    const std::int32_t span = Sub(cal.X[1], cal.X[0]);
    const std::int32_t px = MulDiv(width, dx, span);
    // With left and right at 1000 and 9000 and top corners at 1000 and 1400, x = 5000 gives a top
    // of 1000 + 4000 * 400 / 8000 = 1200. The sum is unsigned so that it wraps, as in Sub.
    const std::int32_t top = static_cast<std::int32_t>(
        static_cast<std::uint32_t>(cal.Y[0]) +
        static_cast<std::uint32_t>(MulDiv(dx, Sub(cal.Y[3], cal.Y[0]), span)));
    const std::int32_t bottom = static_cast<std::int32_t>(
        static_cast<std::uint32_t>(cal.Y[1]) +
        static_cast<std::uint32_t>(MulDiv(dx, Sub(cal.Y[2], cal.Y[1]), span)));
    const std::int32_t py = MulDiv(height, Sub(y, top), Sub(bottom, top));
    return {Clamp(px, width), Clamp(py, height)};
}

} // namespace

MapPoint MapToScreen(const BoardCalibration& cal, int x, int y, int width, int height) {
    return {BoardPixel(x, cal.X, width), BoardPixel(y, cal.Y, height)};
}

MapPoint MapToAbsolute(const BoardCalibration& cal, int x, int y) {
    return {BoardAbsolute(x, cal.X), BoardAbsolute(y, cal.Y)};
}

MapPoint MapToScreen(const PadCalibration& cal, int x, int y, int width, int height) {
    return PadMap(cal, x, y, width, height);
}

MapPoint MapToAbsolute(const PadCalibration& cal, int x, int y) {
    return PadMap(cal, x, y, kAbsoluteMax, kAbsoluteMax);
}

} // namespace pavix
