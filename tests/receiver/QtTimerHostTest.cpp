// The hidden window's timers over Qt: repeat until stopped, also when the
// stop comes from the reading thread.
#include "LinkTestSupport.h"

#include "receiver/QtTimerHost.h"

#include <QElapsedTimer>

#include <thread>

namespace pavix::test {
namespace {

void Spin(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
}

TEST(QtTimerHostTest, RepeatsUntilKilledFromAnotherThread) {
    App();
    std::vector<int> fired;
    QtTimerHost timers([&](int id) { fired.push_back(id); });
    timers.SetTimer(kTimerBoardPoll, 5);
    ASSERT_TRUE(Eventually([&] { return fired.size() >= 3; }));
    EXPECT_EQ(std::count(fired.begin(), fired.end(), kTimerBoardPoll), long(fired.size()));

    std::thread reader([&] { timers.KillTimer(kTimerBoardPoll); });
    reader.join();
    Spin(10); // the queued stop is handled here
    EXPECT_FALSE(timers.IsRunning(kTimerBoardPoll));
    std::size_t after = fired.size();
    Spin(30);
    EXPECT_EQ(fired.size(), after);
}

TEST(QtTimerHostTest, RestartingAnIdKeepsOneTimer) {
    App();
    int fired = 0;
    QtTimerHost timers([&](int) { ++fired; });
    timers.SetTimer(kTimerCommandAnswer, 20);
    timers.SetTimer(kTimerCommandAnswer, 20);
    Spin(50); // one timer fires twice; two would fire four times
    EXPECT_GE(fired, 1);
    EXPECT_LE(fired, 3);
    // A handler that stops its own timer (as OnTimer (1) does) ends it.
    timers.KillTimer(kTimerCommandAnswer);
    int onceFired = 0;
    QtTimerHost once([&](int id) {
        once.KillTimer(id);
        ++onceFired;
    });
    once.SetTimer(kTimerCommandAnswer, 5);
    Spin(40);
    EXPECT_EQ(onceFired, 1);
}

} // namespace
} // namespace pavix::test
