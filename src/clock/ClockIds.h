#pragma once
// Command, string and bitmap numbers of the clock window, and its skin and type tables.
#include <array>

namespace pavix::clock {

enum : int {
    ID_SKIN_FIRST = 32789, // 32789..32795, one per skin
    ID_SKIN_LAST = 32795,
    ID_EXIT = 32796,
    ID_ON_TOP = 32797,
    ID_UNUSED_1 = 32801,
    ID_CLOSE_OTHERS = 32802,
    ID_UNUSED_2 = 32803,
    ID_OPACITY_UP = 32804,
    ID_OPACITY_DOWN = 32805,
    ID_SHOW_HOUR = 32806,
    ID_SHOW_MINUTE = 32807,
    ID_SHOW_SECOND = 32808,
    ID_TYPE_FIRST = 32809, // clock, counter, timer
    ID_TYPE_LAST = 32811,
    ID_START = 32812,
    ID_STOP = 32813,
};

enum : unsigned {
    IDS_CLOCK_TITLE = 192,
    IDS_SKIN_FIRST = 460, // 460..466, display names in skin order
    IDS_TYPE_FIRST = 467, // 467..469
    IDS_START = 473,
    IDS_STOP = 474,
    IDS_TYPE_MENU = 475, // "Type (%s)"
    IDS_SKIN_MENU = 476, // "Skin (%s)"
    IDS_ON_TOP = 477,
    IDS_SHOW_HOUR = 478,
    IDS_SHOW_MINUTE = 479,
    IDS_SHOW_SECOND = 480,
    IDS_EXIT = 481,
};

enum : int { IDB_DIGITAL_BOX = 434 };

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
    {428, IDB_DIGITAL_BOX, "darkblue"},
    {429, IDB_DIGITAL_BOX, "gold"},
    {427, IDB_DIGITAL_BOX, "black"},
    {431, IDB_DIGITAL_BOX, "lightblue"},
    {430, IDB_DIGITAL_BOX, "green"},
    {433, IDB_DIGITAL_BOX, "rose"},
    {432, IDB_DIGITAL_BOX, "minimal"},
}};

// The answer a clock window gives to the init broadcast when it takes part in group moves.
constexpr long kDlgTimerInitAnswer = 15759;

} // namespace pavix::clock
