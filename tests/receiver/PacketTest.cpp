// Command packets: framing, sending, the short write.
#include "LinkTestSupport.h"

#include <QLoggingCategory>

#include <numeric>

namespace pavix::test {
namespace {

// Checks how the link frames command packets, hands them to the simulated receiver and reacts when
// a write falls short or fails. Each test starts from a reset simulator and a link that is still
// closed, so a test that needs a write opens the receiver first. What the link did is read from
// its send buffer, return values, timers and log lines; what reached the receiver is read back
// through simulator queries.
class PacketTest : public LinkFixture {
  protected:
    void SetUp() override {
        LinkFixture::SetUp();
        MakeLink();
    }
};

struct BuildCase {
    const char* name;
    int length; // -1: no payload
    int flag;
    // Length in the upper six bits, flag below: 5 bytes give 5 << 2 = 0x14, 62 bytes with flag 1
    // give 0xF8 + 1 = 0xF9. A payload cut to 62 carries 3 in the low two bits although flag 0 is
    // passed, hence 0xFB.
    std::uint8_t byte1;
    int copied;
};

TEST_F(PacketTest, BuildPacketFramesPayloadLengthAndFlag) {
    std::vector<std::uint8_t> payload(70);
    // Values 1 to 70, none of them zero, so a copied byte can't be mistaken for padding.
    std::iota(payload.begin(), payload.end(), std::uint8_t(1));
    const BuildCase cases[] = {
        {"no payload", -1, 0, 0x00, 0},       {"no payload keeps flag", -1, 1, 0x01, 0},
        {"five bytes", 5, 0, 0x14, 5},        {"exactly 62", 62, 1, 0xF9, 62},
        {"70 is cut to 62", 70, 0, 0xFB, 62}, {"zero length", 0, 0, 0x00, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Dirty the buffer first: the payload area must come back zeroed.
        m_link->BuildPacket(0, payload.data(), 70, 1);
        // The null payload goes with length 10 to show that the length counts for nothing without
        // data.
        int stored = m_link->BuildPacket(3, c.length < 0 ? nullptr : payload.data(),
                                         c.length < 0 ? 10 : c.length, c.flag);
        const std::uint8_t* p = m_link->SendBuffer();
        EXPECT_EQ(p[0], 3);
        EXPECT_EQ(p[1], c.byte1);
        EXPECT_EQ(stored, c.copied);
        for (int i = 0; i < 62; ++i)
            ASSERT_EQ(p[2 + i], i < c.copied ? payload[i] : 0) << "payload byte " << i;
    }
}

TEST_F(PacketTest, SendOnClosedReceiverFailsWithoutWriting) {
    EXPECT_EQ(m_link->SendSettingCommand(1), 0);
    EXPECT_EQ(Sim("writes"), "0");
    EXPECT_FALSE(m_timers.Running(kTimerCommandAnswer));
}

TEST_F(PacketTest, SettingCommandCarriesStagingAndStartsAnswerTimer) {
    ASSERT_EQ(m_link->OpenReceiverAtStart(), 1);
    m_channel = 0x17;
    m_flags.pendingMarker = 4;
    EXPECT_EQ(m_link->SendSettingCommand(7), 1);
    // 0x14 announces five bytes: 00 ff, the host's channel byte 17, command 07 and the pending
    // marker 04.
    EXPECT_EQ(Sim("lastwrite").substr(0, 16), "001400ff17070400");
    EXPECT_EQ(Sim("lastwrite").size(), 128u);
    EXPECT_TRUE(m_timers.Running(kTimerCommandAnswer));
    EXPECT_EQ(m_timers.Period(kTimerCommandAnswer), kSendTimeoutMs);
}

TEST_F(PacketTest, BoardRequestSendsTheSixRequestBytes) {
    ASSERT_EQ(m_link->OpenReceiverAtStart(), 1);
    std::uint8_t request[6] = {0, 253, 0, 0, 0, 1};
    std::copy(request, request + 6, m_request);
    EXPECT_EQ(m_link->SendBoardRequest(), 1);
    // 0x18 is 6 << 2; the closing 00 is already padding after the six bytes.
    EXPECT_EQ(Sim("lastwrite").substr(0, 18), "001800fd0000000100");
}

TEST_F(PacketTest, ShortWriteClearsHaltAndStartsNoTimer) {
    ASSERT_EQ(m_link->OpenReceiverAtStart(), 1);
    Sim("shortwrite 63");
    EXPECT_EQ(m_link->SendSettingCommand(1), 0);
    EXPECT_EQ(Sim("halts"), "1");
    EXPECT_FALSE(m_timers.Running(kTimerCommandAnswer));
    EXPECT_EQ(Sim("writes"), "1"); // not repeated
}

// The messages of the receiver's log category while it lives.
class ReceiverLogCapture {
  public:
    ReceiverLogCapture() {
        Lines().clear();
        m_previous = qInstallMessageHandler(&Handle);
    }
    ~ReceiverLogCapture() { qInstallMessageHandler(m_previous); }
    // Static because Qt's message handler is a plain function without a user pointer. The lines
    // outlive a capture, so the constructor empties them.
    static std::vector<std::pair<QtMsgType, QString>>& Lines() {
        static std::vector<std::pair<QtMsgType, QString>> lines;
        return lines;
    }

  private:
    static void Handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (context.category && std::string_view(context.category) == "pavix.receiver")
            Lines().push_back({type, text});
    }
    QtMessageHandler m_previous = nullptr;
};

TEST_F(PacketTest, FailedWriteLeavesOneWarningLine) {
    ASSERT_EQ(m_link->OpenReceiverAtStart(), 1);
    ReceiverLogCapture log;
    Sim("shortwrite 63");
    EXPECT_EQ(m_link->SendSettingCommand(1), 0);
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0].first, QtWarningMsg);
    EXPECT_EQ(
        log.Lines()[0].second,
        "device bug: the receiver took 63 of the 64 bytes of command packet 00 14 00 ff 09 01");

    // Pulled out but not yet closed: the 45 ms board poll fails the same way
    // every time, and says so once; the repeats are debug lines, off by default.
    Sim("unplug");
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(m_link->SendBoardRequest(), 0);
    ASSERT_EQ(log.Lines().size(), 2u);
    EXPECT_EQ(log.Lines()[1].first, QtWarningMsg);
    EXPECT_EQ(log.Lines()[1].second, "system: cannot send command packet 00 18 00 fe 00 00 to the "
                                     "receiver: No such device");

    QLoggingCategory::setFilterRules(QStringLiteral("pavix.receiver.debug=true"));
    EXPECT_EQ(m_link->SendBoardRequest(), 0);
    // Filter rules hold for the whole process, so they are reset before the next ASSERT, which
    // could leave the test early.
    QLoggingCategory::setFilterRules(QString());
    ASSERT_EQ(log.Lines().size(), 3u);
    EXPECT_EQ(log.Lines()[2].first, QtDebugMsg);
}

} // namespace
} // namespace pavix::test
