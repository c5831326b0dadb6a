// The face's one-second tick steps its count and shows it on 8 August 2008.
#include "ClockTestSupport.h"
#include "clock/CAnalogTimer.h"

#include <gtest/gtest.h>

using pavix::TimeCount;
using pavix::clock::CAnalogTimer;

namespace {

// One tick of the face: the count before it and the count expected after it.
struct StepCase {
    const char* name;
    TimeCount before;
    TimeCount after;
};

// GoogleTest calls this to describe a parameter; without it, a failure would show the raw bytes of
// the struct.
void PrintTo(const StepCase& c, std::ostream* os) {
    *os << c.name;
}

class FaceTick : public ::testing::TestWithParam<StepCase> {};

TEST_P(FaceTick, StepsCountAndShownTime) {
    clocktest::App();
    CAnalogTimer face;
    // Without this the face could take the system time, and the result would depend on when the
    // test runs.
    face.SetFollowClock(0);
    face.SetTimeCount(GetParam().before);
    face.OnTick();
    const TimeCount& c = face.Count();
    EXPECT_EQ(c, GetParam().after);
    // The shown time must agree with the stepped count, not just the count itself.
    EXPECT_EQ(face.ShownTime(),
              QDateTime(QDate(2008, 8, 8), QTime(c.hours, c.minutes, c.seconds), Qt::LocalTime));
}

// {hours, minutes, seconds, mode}: modes 1 count up, 2 count down.
INSTANTIATE_TEST_SUITE_P(
    Cases, FaceTick,
    ::testing::Values(StepCase{"CounterIntoNextHour", {0, 59, 59, 1}, {1, 0, 0, 1}},
                      StepCase{"CounterIntoNextMinute", {0, 58, 59, 1}, {0, 59, 0, 1}},
                      StepCase{"CounterSecond", {2, 3, 58, 1}, {2, 3, 59, 1}},
                      StepCase{"TimerOutOfHour", {1, 0, 0, 2}, {0, 59, 59, 2}},
                      StepCase{"TimerOutOfMinute", {0, 1, 0, 2}, {0, 0, 59, 2}},
                      StepCase{"TimerStaysAtZero", {0, 0, 0, 2}, {0, 0, 0, 2}}),
    [](const auto& info) { return std::string(info.param.name); });

// The count keeps its hours beyond 23, here 24, while the shown time carries the full day over:
// 24:00:00 becomes midnight on 9 August.
TEST(FaceTick, CounterBeyondADayRollsIntoTheNextDate) {
    clocktest::App();
    CAnalogTimer face;
    face.SetTimeCount({23, 59, 59, 1});
    face.OnTick();
    EXPECT_EQ(face.Count(), (TimeCount{24, 0, 0, 1}));
    EXPECT_EQ(face.ShownTime(), QDateTime(QDate(2008, 8, 9), QTime(0, 0, 0), Qt::LocalTime));
}

// In mode 0 the tick moves only the shown time, from 10:20:59 to 10:21:00, so the two differ
// afterwards.
TEST(FaceTick, ClockNotFollowingTheSystemAddsOneSecond) {
    clocktest::App();
    CAnalogTimer face;
    face.SetFollowClock(0);
    face.SetTimeCount({10, 20, 59, 0});
    face.OnTick();
    EXPECT_EQ(face.ShownTime().time(), QTime(10, 21, 0));
    EXPECT_EQ(face.Count(), (TimeCount{10, 20, 59, 0})) << "mode 0 does not step the count";
}

TEST(FaceTick, TimerAtNineFiftyNineShowsTheDateAndBox) {
    clocktest::App();
    CAnalogTimer face;
    face.SetFollowClock(0);
    face.SetTimeCount({0, 9, 59, 2});
    // No tick has run here: setting the count must update the shown time at once.
    EXPECT_EQ(face.ShownTime(), QDateTime(QDate(2008, 8, 8), QTime(0, 9, 59), Qt::LocalTime));
    EXPECT_EQ(face.DigitalText(), "09:59");
}

} // namespace
