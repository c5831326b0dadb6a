/*
 * Checks the two static key translations of CKeloTransceiver against tables of codes and expected
 * results. Each row prints its code in hex when it fails.
 */
#include "devicelib/CKeloTransceiver.h"

#include <gtest/gtest.h>

namespace {

// The flag matters for some codes only: 0x0001 gives 18 with it and 1 without, while 0x4002 gives
// 13 either way. Codes such as 0x0000 and 0x4010 expect 255.
TEST(DevicelibKeys, TranslateTKeyCode) {
    struct Case {
        unsigned code;
        int flag;
        int expected;
    } cases[] = {
        {0x0001, 1, 18},  {0x0001, 0, 1},   {0x0004, 0, 6},   {0x0004, 1, 6},   {0x0007, 0, 255},
        {0x0008, 1, 22},  {0x0008, 0, 2},   {0x000D, 0, 9},   {0x0000, 0, 255}, {0x000E, 1, 255},
        {0x4001, 0, 1},   {0x4002, 0, 13},  {0x4002, 1, 13},  {0x6002, 0, 12},  {0x6002, 1, 12},
        {0x4003, 1, 19},  {0x4003, 0, 2},   {0x4009, 0, 15},  {0x400F, 1, 7},   {0x4014, 0, 11},
        {0x4010, 0, 255}, {0x8001, 1, 255}, {0xC001, 0, 255}, {0x2001, 0, 1},   {0x4000, 0, 255},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CKeloTransceiver::TranslateTKeyCode(static_cast<std::uint16_t>(c.code), c.flag),
                  c.expected)
            << std::hex << c.code << " flag " << c.flag;
}

// Bit 0x800 of the code comes back in left and bit 0x1000 in right: 0x2881 yields left 0x800,
// 0x3006 yields right 0x1000. The row 0x1800 shows both reported even though the result is 255.
TEST(DevicelibKeys, SysKeyEvent) {
    struct Case {
        unsigned code;
        int expected, left, right;
    } cases[] = {
        {0x2000, 50, 0, 0},     {0x2881, 35, 0x800, 0}, {0x3006, 24, 0, 0x1000},
        {0x2890, 49, 0x800, 0}, {0x2007, 255, 0, 0},    {0x2080, 255, 0, 0},
        {0x0001, 255, 0, 0},    {0x6001, 255, 0, 0},    {0x1800, 255, 0x800, 0x1000},
    };
    for (const Case& c : cases) {
        // Starting at -1 exposes an output that was left unwritten, also where 0 is expected.
        int left = -1, right = -1;
        EXPECT_EQ(CKeloTransceiver::SysKeyEvent(static_cast<std::uint16_t>(c.code), &left, &right),
                  c.expected)
            << std::hex << c.code;
        EXPECT_EQ(left, c.left) << std::hex << c.code;
        EXPECT_EQ(right, c.right) << std::hex << c.code;
    }
}

} // namespace
