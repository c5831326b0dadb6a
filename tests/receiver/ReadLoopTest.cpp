// The read step and the reading thread against the simulated receiver.
#include "LinkTestSupport.h"

#include <QMetaObject>
#include <QThread>

#include <dlfcn.h>

#include <string>

namespace pavix::test {
namespace {

class ReadLoopTest : public LinkFixture {
  protected:
    void SetUp() override {
        LinkFixture::SetUp();
        MakeLink();
        ASSERT_EQ(m_link->OpenReceiverAtStart(), 1);
    }
    // Steps until the simulator has nothing left to hand out.
    void Drain() {
        for (int i = 0; i < 20 && Sim("pending") != "0"; ++i)
            m_link->ReadStep();
    }
};

TEST_F(ReadLoopTest, TestsRunOnTheSimulatorNotTheSystemLibusb) {
    Dl_info info{};
    ASSERT_NE(dladdr(dlsym(RTLD_DEFAULT, "usb_bulk_read"), &info), 0);
    EXPECT_NE(std::string(info.dli_fname).find("pavix-receiver-sim"), std::string::npos)
        << info.dli_fname;
}

TEST_F(ReadLoopTest, ReportInTwoReadsIsDispatchedOnceAfterTheSecond) {
    Sim("split 30 34");
    Sim("pad 0x80001234 100 200 1");
    m_link->ReadStep();
    EXPECT_EQ(m_link->ReceiveCount(), 30u);
    EXPECT_EQ(m_sink.Count(), 0u);
    m_link->ReadStep();
    EXPECT_EQ(m_link->ReceiveCount(), 0u);
    ASSERT_EQ(m_sink.Count(), 1u);
    auto r = m_sink.Reports()[0];
    EXPECT_EQ(r[0], 2);
    EXPECT_EQ(r[2], 0x80);
    EXPECT_EQ(r[5], 0x34);
    EXPECT_EQ(r[6] << 8 | r[7], 100);
}

TEST_F(ReadLoopTest, KindsAbove19AreDroppedWhole) {
    Sim("raw 13");   // kind 19 goes on
    Sim("raw 14ff"); // kind 20 is dropped
    Sim("raw ff");
    Sim("raw 00");
    Drain();
    auto reports = m_sink.Reports();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0][0], 19);
    EXPECT_EQ(reports[1][0], 0);
}

TEST_F(ReadLoopTest, UnplugInsideAReportRestartsFramingAfterReopen) {
    Sim("split 30");
    Sim("pad 1 1 1 0");
    m_link->ReadStep();
    ASSERT_EQ(m_link->ReceiveCount(), 30u);
    Sim("unplug");
    m_link->OnDeviceChange(ReceiverEvent(DBT_DEVICEREMOVECOMPLETE));
    Sim("replug");
    m_link->OnDeviceChange(ReceiverEvent(DBT_DEVICEARRIVAL));
    ASSERT_TRUE(m_link->IsOpened());
    EXPECT_EQ(m_sink.closes, 0); // told on the reading thread, before its next read
    Sim("board 7 300 400 1");
    Drain();
    EXPECT_EQ(m_sink.closes, 1);
    ASSERT_EQ(m_sink.Count(), 1u);
    auto r = m_sink.Reports()[0];
    EXPECT_EQ(r[0], 5);
    EXPECT_EQ(r[6] << 8 | r[7], 300);
}

TEST_F(ReadLoopTest, ThreadSleepsWhileQuietOrUnpluggedAndWakesOnReopen) {
    ASSERT_EQ(m_link->StartReadingThread(), 1);
    Sim("pad 1 10 10 0");
    ASSERT_TRUE(Eventually([&] { return m_sink.Count() == 1; }));
    const int tid = m_link->ReadingThreadTid();
    ASSERT_GT(tid, 0);
    ASSERT_GE(VoluntarySwitches(tid), 0);

    // Attached and quiet: one wake-up per 100 ms read time-out, no naps between.
    EXPECT_LE(SwitchesOver(tid, 500), 7);

    Sim("unplug");
    m_link->OnDeviceChange(ReceiverEvent(DBT_DEVICEREMOVECOMPLETE));
    EXPECT_FALSE(m_link->IsOpened());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Unplugged: blocked until the reopen (1 ms naps would be about 300).
    EXPECT_LE(SwitchesOver(tid, 300), 1);
    EXPECT_TRUE(m_link->ReadingThreadRunning());

    Sim("replug");
    m_link->OnDeviceChange(ReceiverEvent(DBT_DEVICEARRIVAL));
    ASSERT_TRUE(m_link->IsOpened());
    Sim("pad 1 20 20 0");
    EXPECT_TRUE(Eventually([&] { return m_sink.Count() == 2; }));

    // A stop request ends the unplugged wait too.
    Sim("unplug");
    m_link->OnDeviceChange(ReceiverEvent(DBT_DEVICEREMOVECOMPLETE));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    m_link->StopReadingThread();
    EXPECT_FALSE(m_link->ReadingThreadRunning());
}

// No removal notice comes (no udev in a container, a wedged hub): the
// reads' -ENODEV closes the receiver, and the thread sleeps until a reopen.
TEST_F(ReadLoopTest, GoneReceiverIsClosedWithoutARemovalNotice) {
    App(); // the close is queued to this thread's event loop
    ASSERT_EQ(m_link->StartReadingThread(), 1);
    ASSERT_TRUE(Eventually([&] { return m_link->ReadingThreadTid() > 0; }));
    Sim("unplug"); // the fixture's hand-fired hot-plug source stays silent
    ASSERT_TRUE(Eventually([&] { return !m_link->IsOpened(); }));
    EXPECT_EQ(m_flags.connected.load(), 0);
    ASSERT_FALSE(m_tooltips.empty());
    EXPECT_TRUE(m_tooltips.back().endsWith("Device is not connected"));
    EXPECT_TRUE(Eventually([&] { return m_sink.closes == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_LE(SwitchesOver(m_link->ReadingThreadTid(), 500), 1);

    Sim("replug");
    m_link->OnDeviceChange(ReceiverEvent(DBT_DEVICEARRIVAL));
    ASSERT_TRUE(m_link->IsOpened());
    Sim("pad 1 20 20 0");
    EXPECT_TRUE(Eventually([&] { return m_sink.Count() == 1; }));
    m_link->StopReadingThread();
}

TEST_F(ReadLoopTest, StopRunsNoUiHandlerWhileItWaits) {
    QCoreApplication& app = App();
    std::atomic<int> handledOnUi{0};
    std::atomic<bool> posted{false};
    // Like an overlay call or a command that arrives while the link stops:
    // queued to the UI thread, it must wait for the event loop.
    m_sink.onReport = [&](const std::uint8_t*) {
        QMetaObject::invokeMethod(
            &app, [&] { ++handledOnUi; }, Qt::QueuedConnection);
        posted = true;
    };
    ASSERT_EQ(m_link->StartReadingThread(), 1);
    Sim("pad 1 10 10 0");
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!posted && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(posted);
    m_link->StopReadingThread();
    EXPECT_FALSE(m_link->ReadingThreadRunning());
    EXPECT_EQ(handledOnUi.load(), 0); // nothing ran inside the wait
    EXPECT_TRUE(Eventually([&] { return handledOnUi.load() == 1; }));
}

} // namespace
} // namespace pavix::test
