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

TEST_F(TimerTest, StartLinkRunsThePollButNotTheExpiry) {
    ASSERT_EQ(m_link->StartLink(), 1);
    EXPECT_EQ(m_timers.Period(kTimerBoardPoll), 45u);
    EXPECT_FALSE(m_timers.Running(kTimerTrackExpiry)); // no touch frame has spoken yet
    EXPECT_TRUE(m_link->ReadingThreadRunning());
    EXPECT_TRUE(m_manual->Started());
    m_link->StopLink();
    EXPECT_FALSE(m_link->ReadingThreadRunning());
    EXPECT_FALSE(m_manual->Started());
}

// A frame switched on late must still get its header: after about three
// seconds unanswered the poll goes on once a second, and the header brings
// the full rate back for the baseline.
TEST_F(TimerTest, BoardPollSlowsWhileNothingAnswersAndAFrameBringsTheFullRateBack) {
    ASSERT_EQ(m_link->StartLink(), 1);
    RunFor(45 * 66);
    EXPECT_EQ(Sim("writes"), "66");
    EXPECT_EQ(m_timers.Period(kTimerBoardPoll), 1000u);
    RunFor(3000);
    EXPECT_EQ(Sim("writes"), "69");

    Sim("frame 9 30 30 20 60 80 60"); // switched on: answers the next request
    RunFor(1000);
    EXPECT_EQ(Sim("writes"), "70");
    // Until the answer is read (each step waits at most a read's time-out).
    for (int i = 0; i < 100 && m_sink.Count() == 0; ++i)
        m_link->ReadStep();
    ASSERT_EQ(m_sink.Count(), 1u);
    EXPECT_EQ(m_sink.Reports()[0][0], 16); // the header
    EXPECT_EQ(m_timers.Period(kTimerBoardPoll), 45u);
    RunFor(45);
    EXPECT_EQ(Sim("writes"), "71");

    Sim("devtype 5"); // a frame's type at the full rate changes nothing
    for (int i = 0; i < 10 && Sim("pending") != "0"; ++i)
        m_link->ReadStep();
    EXPECT_EQ(m_timers.Starts(kTimerBoardPoll), 3);
    m_link->StopLink();
}

TEST_F(TimerTest, BoardPollEndsOnAnAcknowledgementAndKeepsGoingWhileAFrameTalks) {
    m_timers.SetTimer(kTimerBoardPoll, 45);
    m_replySeen = true; // the header came: the poll waits on the frame as before
    RunFor(45 * 100);
    EXPECT_TRUE(m_timers.Running(kTimerBoardPoll));
    m_replySeen = false;
    m_flags.acknowledged = 1; // only a close clears it, and a reopen restarts the poll
    RunFor(45);
    EXPECT_FALSE(m_timers.Running(kTimerBoardPoll));
    EXPECT_EQ(Sim("writes"), "0");
}

TEST_F(TimerTest, TrackExpiryRunsOnlyWhileScanHalvesCome) {
    bool accepted = false; // the dispatcher takes halves once the baseline is complete
    m_sink.onReport = [&](const std::uint8_t* r) {
        if (r[0] == 18 && accepted)
            m_flags.lastScanTime = GetTickCount();
    };
    auto read = [&] {
        for (int i = 0; i < 10 && Sim("pending") != "0"; ++i)
            m_link->ReadStep();
    };
    Sim("pad 1 5 5 0");
    Sim("devtype 3");
    Sim("scan 7 0 1 55 200");
    read();
    ASSERT_EQ(m_sink.Count(), 3u);
    EXPECT_FALSE(m_timers.Running(kTimerTrackExpiry));

    accepted = true;
    Sim("scan 7 0 2 55 200");
    read();
    EXPECT_EQ(m_timers.Period(kTimerTrackExpiry), 15u);
    RunFor(60);
    Sim("scan 7 55 3 55 200"); // still coming: the timer runs on
    read();
    RunFor(75);
    EXPECT_TRUE(m_timers.Running(kTimerTrackExpiry));
    RunFor(30); // 80 ms after the last half the track goes, and the timer with it
    EXPECT_FALSE(m_timers.Running(kTimerTrackExpiry));
    ASSERT_FALSE(m_expiries.empty());
    EXPECT_GT(m_expiries.back().second - m_expiries.back().first, 80u);
    const std::size_t expiries = m_expiries.size();
    RunFor(1000);
    EXPECT_EQ(m_expiries.size(), expiries);

    Sim("scan 7 0 4 55 200");
    read();
    EXPECT_TRUE(m_timers.Running(kTimerTrackExpiry));
    m_timers.SetTimer(kTimerBoardPoll, 45);
    m_link->CloseReceiver(); // unplugged: nothing left to poll or expire
    EXPECT_FALSE(m_timers.Running(kTimerTrackExpiry));
    EXPECT_FALSE(m_timers.Running(kTimerBoardPoll));
}

} // namespace
} // namespace pavix::test
