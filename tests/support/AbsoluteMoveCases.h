#pragma once
// Absolute moves and the pixel each must reach, on one screen and across the
// union of two: shared by the uinput injector's seam test and its test
// against a real kernel, so both check the same layouts.
#include <QPoint>
#include <QRect>

#include <vector>

namespace pavix::test {

struct AbsoluteMoveCase {
    const char* name;
    QRect pen, desktop;
    int ux, uy;  // absolute units, 0..65535 over the pen screen
    QPoint root; // the pixel the compositor must put the pointer on
};

inline const std::vector<AbsoluteMoveCase>& AbsoluteMoveCases() {
    static const std::vector<AbsoluteMoveCase> cases = {
        {"one screen, centre", {0, 0, 1920, 1080}, {0, 0, 1920, 1080}, 32768, 32768, {960, 540}},
        {"one screen, far corner",
         {0, 0, 1920, 1080},
         {0, 0, 1920, 1080},
         65535,
         65535,
         {1919, 1079}},
        {"right of two, origin", {1920, 0, 1280, 1024}, {0, 0, 3200, 1080}, 0, 0, {1920, 0}},
        {"right of two, centre",
         {1920, 0, 1280, 1024},
         {0, 0, 3200, 1080},
         32768,
         32768,
         {2560, 512}},
        {"left of two, far corner",
         {0, 0, 1920, 1080},
         {0, 0, 3200, 1080},
         65535,
         65535,
         {1919, 1079}},
        {"screen left of the origin",
         {-1280, 56, 1280, 1024},
         {-1280, 0, 3200, 1080},
         0,
         0,
         {-1280, 56}},
    };
    return cases;
}

} // namespace pavix::test
