/*
 * Runs a table of inputs through MulDiv, which must give a * b / c rounded to the nearest integer,
 * or -1 when c is zero or the result does not fit an int.
 */
#include "platform/MulDiv.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

struct MulDivCase {
    // An expected -1 means failure; no row has a true quotient of -1, which would look the same.
    int a, b, c, expected;
};

class MulDivTable : public ::testing::TestWithParam<MulDivCase> {};

TEST_P(MulDivTable, RoundsHalvesAwayFromZeroAndFlagsFailures) {
    const auto& t = GetParam();
    EXPECT_EQ(pavix::MulDiv(t.a, t.b, t.c), t.expected) << t.a << "*" << t.b << "/" << t.c;
}

// The limit applies to the quotient, not the product: INT_MAX * INT_MAX / INT_MAX succeeds. 65535
// * 1023 is 67042305, one more than 65471 * 1024, so it rounds down.
INSTANTIATE_TEST_SUITE_P(
    Cases, MulDivTable,
    ::testing::Values(MulDivCase{10, 10, 4, 25}, // exact
                      MulDivCase{5, 1, 2, 3},    // 2.5 -> 3
                      MulDivCase{-5, 1, 2, -3},  // -2.5 -> -3
                      MulDivCase{5, 1, -2, -3}, MulDivCase{-5, -1, -2, -3},
                      MulDivCase{7, 1, 3, 2},                                 // 2.33 -> 2
                      MulDivCase{8, 1, 3, 3},                                 // 2.67 -> 3
                      MulDivCase{-8, 1, 3, -3}, MulDivCase{1, 1, 0, -1},      // zero divisor
                      MulDivCase{0, 0, 0, -1}, MulDivCase{INT_MAX, 2, 1, -1}, // too big
                      MulDivCase{INT_MIN, 2, 1, -1},                          // too small
                      MulDivCase{INT_MIN, 1, 1, INT_MIN},
                      MulDivCase{INT_MAX, INT_MAX, INT_MAX, INT_MAX}, // 64-bit product
                      MulDivCase{65535, 1023, 1024, 65471}, MulDivCase{32768, 2048, 2048, 32768}));

} // namespace
