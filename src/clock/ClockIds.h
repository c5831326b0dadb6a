#pragma once
// String and bitmap numbers of the clock window (its commands are with
// every other window's), and its skin and type tables.
#include "platform/CommandIds.h"
#include "platform/StringIds.h"

#include <array>

namespace pavix::clock {

// First of each run of menu texts in the string table.
constexpr unsigned IDS_SKIN_FIRST = IDS_SKIN_DARK_BLUE; // one per skin, in skin order
constexpr unsigned IDS_TYPE_FIRST = IDS_TYPE_CLOCK;     // clock, counter, timer

// Bitmaps: the faces (400 x 400) and the digital read-out's box.
enum : int {
    IDB_FACE_BLACK = 427,
    IDB_FACE_DARK_BLUE = 428,
    IDB_FACE_GOLD = 429,
    IDB_FACE_GREEN = 430,
    IDB_FACE_LIGHT_BLUE = 431,
    IDB_FACE_MINIMAL = 432,
    IDB_FACE_ROSE = 433,
    IDB_DIGITAL_BOX = 434,
};

constexpr int TYPE_CLOCK = 0;
constexpr int TYPE_COUNTER = 1;
constexpr int TYPE_TIMER = 2;

constexpr int kSkinCount = 7;
constexpr int kTransparencySkin = 6; // the only skin with automatic hand contrast

struct SkinEntry {
    int faceBitmap;
    int boxBitmap;
    const char* shortName;
};

constexpr std::array<SkinEntry, kSkinCount> kSkins = {{
    {IDB_FACE_DARK_BLUE, IDB_DIGITAL_BOX, "darkblue"},
    {IDB_FACE_GOLD, IDB_DIGITAL_BOX, "gold"},
    {IDB_FACE_BLACK, IDB_DIGITAL_BOX, "black"},
    {IDB_FACE_LIGHT_BLUE, IDB_DIGITAL_BOX, "lightblue"},
    {IDB_FACE_GREEN, IDB_DIGITAL_BOX, "green"},
    {IDB_FACE_ROSE, IDB_DIGITAL_BOX, "rose"},
    {IDB_FACE_MINIMAL, IDB_DIGITAL_BOX, "minimal"},
}};

// The answer a clock window gives to the init broadcast when it takes part in group moves.
constexpr long kDlgTimerInitAnswer = 15759;

} // namespace pavix::clock
