// The tablet's key codes to the command numbers the key dispatcher acts on.
#include "devicelib/CKeloTransceiver.h"

namespace {

// Turns a 16-bit key code into a command number by table lookup, with 255 meaning no command. In
// TranslateTKeyCode the top two bits pick the table, the low byte the row and the caller's flag
// the column. SysKeyEvent is a separate lookup for plain codes with bit 13 set. No state is kept
// between calls.
constexpr int kNoCommand = 255;

// Low byte -> command for plain codes (bits 14, 15 clear); {with flag, without}.
struct FlaggedCommand {
    int withFlag;
    int withoutFlag;
};

int PlainKey(unsigned low, int flag) {
    static const FlaggedCommand table[14] = {
        {kNoCommand, kNoCommand}, {18, 1}, {19, 10}, {20, 11}, {6, 6},  {25, 25}, {24, 24},
        {kNoCommand, kNoCommand}, {22, 2}, {3, 3},   {21, 4},  {23, 5}, {7, 7},   {9, 9},
    };
    if (low >= 14)
        return kNoCommand;
    return flag ? table[low].withFlag : table[low].withoutFlag;
}

int ExtendedKey(unsigned code, unsigned low, int flag) {
    static const FlaggedCommand table[16] = {
        {kNoCommand, kNoCommand},
        {1, 1},
        {0, 0},
        {19, 2},
        {6, 6},
        {18, 4},
        {20, 5},
        {22, 3},
        {23, 14},
        {21, 15},
        {10, 10},
        {16, 16},
        {8, 8},
        {9, 9},
        {17, 17},
        {7, 7},
    };
    // Bit 13 decides here and flag is ignored: 0x6002 gives 12, 0x4002 gives 13.
    if (low == 2)
        return code & 0x2000 ? 12 : 13;
    // Tested before the bound below, which would reject 20.
    if (low == 20)
        return 11;
    if (low >= 16)
        return kNoCommand;
    return flag ? table[low].withFlag : table[low].withoutFlag;
}

} // namespace

int CKeloTransceiver::TranslateTKeyCode(std::uint16_t keyCode, int flag) {
    unsigned low = keyCode & 0xFF;
    switch (keyCode & 0xC000) {
    case 0x0000:
        return PlainKey(low, flag);
    case 0x4000:
        return ExtendedKey(keyCode, low, flag);
    default:
        return kNoCommand;
    }
}

int CKeloTransceiver::SysKeyEvent(std::uint16_t keyCode, int* left, int* right) {
    // Both outputs are written before any rejection, so they hold even when 255 is returned. A set
    // bit yields its mask, 0x800 or 0x1000, not 1.
    if (left)
        *left = keyCode & 0x800;
    if (right)
        *right = keyCode & 0x1000;
    if ((keyCode & 0xC000) != 0 || !(keyCode & 0x2000))
        return kNoCommand;
    unsigned low = keyCode & 0xFF;
    static const int low0to6[7] = {50, 30, 31, 32, 33, 25, 24};
    static const int low129to144[16] = {35, 37, 34, 36, 43, 45, 42, 44,
                                        38, 40, 39, 41, 46, 48, 47, 49};
    if (low <= 6)
        return low0to6[low];
    // Rebased to index 0: 0x2081 has low byte 129 and gives 35.
    if (low >= 129 && low <= 144)
        return low129to144[low - 129];
    return kNoCommand;
}
