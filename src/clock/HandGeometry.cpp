/*
 * Turns dial positions, 60 to the circle, into pixel lines for the clock's hands. HourHandPosition
 * maps a time to such a position; TaperedHand and SecondHand build their lines from HandPoint and
 * HandTail, which share one angle calculation and put the centre at w / 2, h / 2.
 */
#include "clock/HandGeometry.h"

#include <cmath>

namespace pavix::clock {
namespace {

// Single precision as the face was designed with; the values are truncated
// towards zero, which decides on which pixel a hand lands.
struct Direction {
    float c;
    float s;
};

Direction DirectionOf(int d) {
    const double radians = HandAngleDegrees(d) * 3.1415926535897 / 180;
    const float a = static_cast<float>(radians);
    return {std::cos(a), std::sin(a)};
}

} // namespace

int HandAngleDegrees(int d) {
    // Position 0 points up at 90 degrees and positions run clockwise: 15 gives 0, 20 gives -30 and
    // so 330. One added turn is enough up to position 75.
    int a = 90 - 6 * d;
    if (a < 0)
        a += 360;
    return a;
}

QPoint HandPoint(int d, int k, int w, int h) {
    const Direction dir = DirectionOf(d);
    const float x = static_cast<float>(k) * dir.c + static_cast<float>(w / 2);
    // Screen y grows downwards, hence the minus. On a 400 x 400 face, position 15 with k 155 lands
    // on (355, 200).
    const float y = -static_cast<float>(k) * dir.s + static_cast<float>(h / 2);
    return {static_cast<int>(x), static_cast<int>(y)};
}

QPoint HandTail(int d, int w, int h) {
    const Direction dir = DirectionOf(d);
    const float x = -10.0f * dir.c + static_cast<float>(w / 2);
    const float y = 10.0f * dir.s + static_cast<float>(h / 2);
    return {static_cast<int>(x), static_cast<int>(y)};
}

int HourHandPosition(int hour, int minute) {
    if (hour > 12)
        hour -= 12;
    // The hand advances one position every twelve minutes: 15:30 gives 3 * 5 + 2 = 17.
    return hour * 5 + minute / 12;
}

std::array<QLine, 5> TaperedHand(int d, int length, int sideLength, int w, int h) {
    const QPoint tip = HandPoint(d, length, w, h);
    const QPoint side = HandPoint(d, sideLength, w, h);
    const QPoint tail = HandTail(d, w, h);
    // Near 3 and 9 o'clock the hand is flat, so its width is spread vertically.
    const bool vertical = (d > 9 && d <= 20) || (d >= 40 && d <= 50);
    const QPoint step = vertical ? QPoint(0, 1) : QPoint(1, 0);
    // The middle line alone reaches the tip; the other four meet at side and fan out to two pixels
    // either way of the tail.
    return {QLine(tip, tail), QLine(side, tail - 2 * step), QLine(side, tail - step),
            QLine(side, tail + step), QLine(side, tail + 2 * step)};
}

std::array<QLine, 2> SecondHand(int second, int w, int h) {
    const QPoint tip = HandPoint(second, 155, w, h);
    const QPoint tail = HandTail(second, w, h);
    const QPoint right(1, 0);
    return {QLine(tip, tail), QLine(tip + right, tail + right)};
}

} // namespace pavix::clock
