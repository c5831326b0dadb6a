// Timers 1 to 4 and the channel-change time-out, on the test clock.
#include "LinkTestSupport.h"

namespace pavix::test {
namespace {

class TimerTest : public LinkFixture {
  protected:
    void SetUp() override {
        LinkFixture::SetUp();
        MakeLink();
        ASSERT_EQ(m_link->OpenReceiverAtStart(), 1);
    }
    void RunFor(unsigned ms) {
        m_timers.RunFor(m_clock, ms, [this](int id) { m_link->OnTimer(id); });
    }
    TestClock m_clock{5000};
};

TEST_F(TimerTest, UnansweredChannelChangeFailsAfter11Seconds) {
    Sim("channel silent");
    m_flags.busy = 1;
    ASSERT_EQ(m_link->BeginChannelChange(), 1);
    EXPECT_EQ(Sim("lastwrite").substr(0, 16), "001400ff09070400");
    RunFor(10999);
    EXPECT_TRUE(m_messages.empty());
    EXPECT_EQ(m_flags.busy.load(), 1);
    EXPECT_FALSE(m_timers.Running(kTimerCommandAnswer)); // 3 s answer timer ran out and stopped
    RunFor(1);
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_messages[0].text, "Set device's channel failed,please try again.");
    EXPECT_EQ(m_messages[0].title, " [ Orlanto HB4 Wireless Tablet ] ");
    EXPECT_TRUE(m_messages[0].footer.isEmpty());
    EXPECT_EQ(m_messages[0].timeoutMs, 6000);
    EXPECT_EQ(m_flags.busy.load(), 0);
    EXPECT_EQ(m_flags.pendingMarker.load(), 0);
    EXPECT_FALSE(m_timers.Running(kTimerChannelChange));
    RunFor(12000);
    EXPECT_EQ(m_messages.size(), 1u);
}

TEST_F(TimerTest, ChannelTimeoutAfterAnAnswerOnlyClearsBusy) {
    m_flags.busy = 1;
    m_link->BeginChannelChange();
    m_flags.pendingMarker = 0; // what the dispatcher does with the answer
    RunFor(11000);
    EXPECT_TRUE(m_messages.empty());
    EXPECT_EQ(m_flags.busy.load(), 0);
}

TEST_F(TimerTest, BoardPollSendsOnlyWhileNothingAnswered) {
    struct Case {
        const char* name;
        int acknowledged;
        bool replySeen, baselineComplete;
        bool sends;
    } cases[] = {
        {"nothing yet", 0, false, false, true},
        {"acknowledged", 1, false, false, false},
        {"reply seen", 0, true, false, false},
        {"baseline complete", 0, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sim("reset");
        m_link->CloseReceiver();
        ASSERT_EQ(m_link->OpenReceiverAtStart(), 1);
        m_flags.acknowledged = c.acknowledged;
        m_replySeen = c.replySeen;
        m_baselineComplete = c.baselineComplete;
        m_timers.SetTimer(kTimerBoardPoll, 45);
        RunFor(90);
        m_timers.KillTimer(kTimerBoardPoll);
        EXPECT_EQ(Sim("writes"), c.sends ? "2" : "0");
        if (c.sends) {
            EXPECT_EQ(Sim("lastwrite").substr(0, 8), "001800fe");
        }
    }
}

TEST_F(TimerTest, TrackExpiryAsksTheBoardEvery15MsWithTheLastScanTime) {
    m_timers.SetTimer(kTimerTrackExpiry, 15);
    m_flags.lastScanTime = GetTickCount() - 5;
    RunFor(45); // ticks at 15, 30 and 45 ms
    ASSERT_EQ(m_expiries.size(), 3u);
    for (const auto& [last, now] : m_expiries)
        EXPECT_EQ(last, m_flags.lastScanTime.load());
    EXPECT_EQ(m_expiries[2].second - m_expiries[0].second, 30u);
}

TEST_F(TimerTest, StartLinkRunsPollAndExpiryTimers) {
    ASSERT_EQ(m_link->StartLink(), 1);
    EXPECT_EQ(m_timers.Period(kTimerBoardPoll), 45u);
    EXPECT_EQ(m_timers.Period(kTimerTrackExpiry), 15u);
    EXPECT_TRUE(m_link->ReadingThreadRunning());
    EXPECT_TRUE(m_manual->Started());
    m_link->StopLink();
    EXPECT_FALSE(m_link->ReadingThreadRunning());
    EXPECT_FALSE(m_manual->Started());
}

} // namespace
} // namespace pavix::test
