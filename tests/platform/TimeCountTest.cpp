/*
 * Takes a time value, calls Step() once and compares the whole result, the fourth field included.
 * That field picks the direction: the cases with 0 or 1 count up, those with 2 or 5 count down.
 * The same test body serves both tables.
 */
#include "platform/TimeCount.h"

#include <gtest/gtest.h>

namespace {

using pavix::TimeCount;

struct StepCase {
    TimeCount before;
    TimeCount after;
};

class TimeCountStep : public ::testing::TestWithParam<StepCase> {};

TEST_P(TimeCountStep, StepsOneSecond) {
    TimeCount t = GetParam().before;
    t.Step();
    EXPECT_EQ(t, GetParam().after) << t.hours << ":" << t.minutes << ":" << t.seconds;
}

INSTANTIATE_TEST_SUITE_P(
    Up, TimeCountStep,
    ::testing::Values(StepCase{{0, 0, 0, 0}, {0, 0, 1, 0}}, StepCase{{0, 0, 58, 1}, {0, 0, 59, 1}},
                      StepCase{{0, 5, 59, 0}, {0, 6, 0, 0}}, StepCase{{0, 59, 59, 0}, {1, 0, 0, 0}},
                      StepCase{{99, 59, 59, 1}, {100, 0, 0, 1}})); // hours have no limit

// Borrowing runs through the fields: 2:00:00 has no seconds or minutes to take from, so it becomes
// 1:59:59.
INSTANTIATE_TEST_SUITE_P(
    Down, TimeCountStep,
    ::testing::Values(StepCase{{0, 0, 10, 2}, {0, 0, 9, 2}}, StepCase{{0, 3, 0, 2}, {0, 2, 59, 2}},
                      StepCase{{2, 0, 0, 2}, {1, 59, 59, 2}},
                      StepCase{{0, 0, 0, 2}, {0, 0, 0, 2}},    // stays at 0:00:00
                      StepCase{{0, 0, 1, 5}, {0, 0, 0, 5}},    // any mode above 1 counts down
                      StepCase{{-1, 0, 0, 2}, {0, 0, 0, 2}})); // negative hours clear to zero

} // namespace
