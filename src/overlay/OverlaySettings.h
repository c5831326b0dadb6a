#pragma once
// The overlay's tool settings; the parameter dialog edits them in place.
#include <QColor>
#include <cstdint>

namespace pavix::overlay {

struct PenSettings {
    QRgb color = qRgba(255, 0, 0, 255);
    int width = 8;      // 0, 2 .. 14; 0 is the thinnest line
    int eraserSize = 2; // 1 small, 2 middle, 3 big
};

struct MagnifierSettings {
    int width = 600;
    int height = 600;
    int scale = 2;         // 1 .. 4
    int transparency = 20; // percent: 0, 20 .. 100
    int type = 1;          // 1 full screen, 2 rectangle, 3 ellipse
    int grabbedHandle = 0; // 0 .. 8
};

struct FocusLampSettings {
    int width = 500;
    int height = 500;
    int type = 1; // 1 rectangle, 2 ellipse
    int grabbedHandle = 0;
};

// A raw pen position handed in by the program itself (never by a pointer
// from outside: the overlay takes ownership of a record it is given).
struct PenSample {
    std::int32_t tag = 0;   // kept with the sample
    std::uint32_t time = 0; // milliseconds
    std::int32_t x = 0;     // overlay client coordinates
    std::int32_t y = 0;
    std::int32_t unused = 0;
    std::int32_t kind = 0; // 1 black pen, 2 red pen, 3 blue pen, 4 eraser
};

inline bool SameRgb(QRgb a, QRgb b) {
    return (a & 0x00FFFFFFu) == (b & 0x00FFFFFFu);
}

} // namespace pavix::overlay
