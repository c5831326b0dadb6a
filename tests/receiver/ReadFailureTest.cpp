// The reading thread against a receiver whose every read fails.
#include "FailingBulkRead.h"
#include "LinkTestSupport.h"

#include <cerrno>

namespace pavix::test {
namespace {

class ReadFailureTest : public LinkFixture {
  protected:
    void SetUp() override {
        LinkFixture::SetUp();
        MakeLink();
        ASSERT_EQ(m_link->OpenReceiverAtStart(), 1);
    }
    void TearDown() override {
        FailBulkReads(0);
        m_link->StopReadingThread();
    }
};

// Pauses double from 1 ms, so the thread soon wakes less than once a
// second (at 1 ms naps it woke about 1,000 times); a read that works again
// is taken at the end of the pause.
TEST_F(ReadFailureTest, RepeatedErrorsBackOffAndReadsResume) {
    FailBulkReads(-EIO);
    ASSERT_EQ(m_link->StartReadingThread(), 1);
    ASSERT_TRUE(Eventually([&] { return m_link->ReadingThreadTid() > 0; }));
    const int tid = m_link->ReadingThreadTid();
    const int readsBefore = FailedBulkReads();
    EXPECT_LE(SwitchesOver(tid, 1000), 14);
    EXPECT_GE(FailedBulkReads() - readsBefore, 5);                // the reads did fail
    std::this_thread::sleep_for(std::chrono::milliseconds(1100)); // pauses reach their longest
    EXPECT_LE(SwitchesOver(tid, 2100), 2);
    EXPECT_TRUE(m_link->IsOpened()); // an error that is not a removal keeps it open

    FailBulkReads(0);
    Sim("pad 1 10 10 0");
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (m_sink.Count() == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(m_sink.Count(), 1u);
}

// A close ends a pause at once: the thread is in its closed-receiver sleep
// and passes the close on.
TEST_F(ReadFailureTest, CloseEndsThePause) {
    FailBulkReads(-EIO);
    ASSERT_EQ(m_link->StartReadingThread(), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(1200)); // in a pause of about 1 s
    m_link->CloseReceiver();
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (m_sink.closes == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(m_sink.closes, 1);
}

} // namespace
} // namespace pavix::test
