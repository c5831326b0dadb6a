// The simulated receiver's side of the protocol, as the link sees it.
#include "LinkTestSupport.h"

namespace pavix::test {
namespace {

// Sends commands through an opened link and checks the bytes of the reports the simulator returns,
// and also has the simulator play samples, keys and scans by itself. No reading thread runs: a
// test queues its input, then ReadAll steps the link until nothing is pending, and the recording
// sink keeps what was dispatched. Numbers wider than a byte arrive high byte first.
class SimProtocolTest : public LinkFixture {
  protected:
    void SetUp() override {
        LinkFixture::SetUp();
        MakeLink();
        ASSERT_EQ(m_link->OpenReceiverAtStart(), 1);
    }
    // Returns everything recorded since the test began, not just the new reports, so callers
    // compare with running totals. The limit of 40 steps keeps a queue that never empties from
    // hanging the test.
    std::vector<RecordingSink::Report> ReadAll() {
        for (int i = 0; i < 40 && Sim("pending") != "0"; ++i)
            m_link->ReadStep();
        return m_sink.Reports();
    }
};

TEST_F(SimProtocolTest, ChannelChangeIsAnsweredAsTold) {
    struct Case {
        const char* how;
        int answers;
        std::uint8_t result;
    } cases[] = {{"ok", 1, 1}, {"fail", 1, 0}, {"silent", 0, 0}};
    std::size_t seen = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        Sim(std::string("channel ") + c.how);
        m_flags.pendingMarker = 4;
        ASSERT_EQ(m_link->SendSettingCommand(7), 1);
        auto reports = ReadAll();
        ASSERT_EQ(reports.size(), seen + c.answers);
        if (c.answers) {
            const auto& r = reports.back();
            EXPECT_EQ(r[0], 0);
            EXPECT_EQ(r[2], 0x00);
            EXPECT_EQ(r[3], 0xFF);
            // The marker staged in m_flags comes back with the answer.
            EXPECT_EQ(r[6], 4);
            EXPECT_EQ(r[7], c.result);
        }
        seen = reports.size();
    }
    m_flags.pendingMarker = 0;
    m_link->SendSettingCommand(1); // any other command is acknowledged
    auto reports = ReadAll();
    ASSERT_EQ(reports.size(), seen + 1);
    EXPECT_EQ(reports.back()[3], 0xFF);
}

TEST_F(SimProtocolTest, TouchFrameServesHeaderThenBaselineChunks) {
    Sim("frame 0x01020304 20 25 30 60 60 40 180");
    m_request[1] = 254;
    m_link->SendBoardRequest();
    auto reports = ReadAll();
    ASSERT_EQ(reports.size(), 1u);
    const auto& h = reports[0];
    EXPECT_EQ(h[0], 16);
    // Twelve payload bytes fill h[2] to h[13]: a four-byte id, four single bytes and two beam
    // counts.
    EXPECT_EQ(h[1] >> 2, 12);
    EXPECT_EQ(h[2], 0x01);
    EXPECT_EQ(h[5], 0x04);
    EXPECT_EQ(h[6], 20);
    EXPECT_EQ(h[7], 25);
    EXPECT_EQ(h[8], 30);
    EXPECT_EQ(h[9], 60);
    EXPECT_EQ(h[10] << 8 | h[11], 60); // x beams
    EXPECT_EQ(h[12] << 8 | h[13], 40); // y beams

    m_request[1] = 253;
    m_link->SendBoardRequest();
    reports = ReadAll();
    ASSERT_EQ(reports.size(), 3u); // 100 beams in chunks of 56
    // 60 x beams and 40 y beams make 100 values, so the chunks start at 0 and 56 and the second
    // has 44 left.
    for (int i = 1; i < 3; ++i) {
        EXPECT_EQ(reports[i][0], 17);
        EXPECT_EQ(reports[i][6] << 8 | reports[i][7], (i - 1) * 56);
        EXPECT_EQ(reports[i][8], 180);
    }
    m_request[1] = 240;
    m_link->SendBoardRequest();
    // Still three reports in total: request 240 brings no answer.
    EXPECT_EQ(ReadAll().size(), 3u);
}

TEST_F(SimProtocolTest, PlaysSamplesKeysDeviceTypeAndScanHalves) {
    Sim("pad 0x80000102 4095 3071 3 7 8 9 10");
    Sim("key 0x80000102 0x4003 0x80000102 0x4014");
    Sim("devtype 5 0x80000102");
    Sim("scan 0x11 60 7 30 200 3=40 4=41");
    auto r = ReadAll();
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0][0], 2);
    EXPECT_EQ(r[0][6] << 8 | r[0][7], 4095);
    EXPECT_EQ(r[0][10], 3); // flags
    EXPECT_EQ(r[0][11], 7); // q1
    EXPECT_EQ(r[0][12], 8); // q2
    EXPECT_EQ(r[0][14], 9); // extra1
    EXPECT_EQ(r[1][0], 1);
    EXPECT_EQ(r[1][1] >> 2, 12);
    // Each key entry takes six bytes, four of id and two of key, so the second key sits at 2 + 6 +
    // 4 = 12.
    EXPECT_EQ(r[1][12] << 8 | r[1][13], 0x4014);
    EXPECT_EQ(r[2][0], 15);
    EXPECT_EQ(r[2][6], 5);
    EXPECT_EQ(r[3][0], 18);
    // Seven leading bytes plus 30 values make 37. Values start at r[3][9] and are 200 unless
    // overridden, as 3=40 does.
    EXPECT_EQ(r[3][1] >> 2, 37);
    EXPECT_EQ(r[3][6] << 8 | r[3][7], 60);
    EXPECT_EQ(r[3][8], 7);
    EXPECT_EQ(r[3][9], 200);
    EXPECT_EQ(r[3][9 + 3], 40);
    EXPECT_EQ(r[3][9 + 4], 41);
    EXPECT_EQ(r[3][9 + 30], 0); // beyond the count
}

TEST_F(SimProtocolTest, DeviceTypeOnOpenIsReportedAtEveryOpen) {
    Sim("ondevtype 3");
    // SetUp has already opened the receiver, so only a close and a new open can trigger the
    // report.
    m_link->CloseReceiver();
    ASSERT_EQ(m_link->OpenReceiverAtStart(), 1);
    auto r = ReadAll();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0][0], 15);
    EXPECT_EQ(r[0][6], 3);
}

} // namespace
} // namespace pavix::test
