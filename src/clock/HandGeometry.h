#pragma once
// Where the clock's hands lie on a face of width w and height h.
#include <QLine>
#include <QPoint>
#include <array>

namespace pavix::clock {

// d is a position on the 60-step dial (0 at the top, 15 at the right).
int HandAngleDegrees(int d);
// The point k pixels from the centre along position d.
QPoint HandPoint(int d, int k, int w, int h);
// The short tail on the far side of the centre.
QPoint HandTail(int d, int w, int h);

// Dial position of the hour hand for a 0-23 hour.
int HourHandPosition(int hour, int minute);

// Five lines making a tapering hand: tip to tail, then four from the side length
// to points beside the tail.
std::array<QLine, 5> TaperedHand(int d, int length, int sideLength, int w, int h);
inline std::array<QLine, 5> MinuteHand(int minute, int w, int h) {
    return TaperedHand(minute, 125, 121, w, h);
}
inline std::array<QLine, 5> HourHand(int hour, int minute, int w, int h) {
    return TaperedHand(HourHandPosition(hour, minute), 100, 96, w, h);
}
// Two lines one pixel apart, tip to tail.
std::array<QLine, 2> SecondHand(int second, int w, int h);

} // namespace pavix::clock
