// Opening at start, device names, and following unplug and replug.
#include "LinkTestSupport.h"

#include "platform/UdevHotPlug.h"
#include "receiver/ParseVidPid.h"

namespace pavix::test {
namespace {

const QString kConnected = "Orlanto HB4 Wireless Tablet \nDevice is connected";
const QString kNotConnected = "Orlanto HB4 Wireless Tablet \nDevice is not connected";

// The markers match in either case and in either order, up to four hex digits follow, and a
// missing marker gives 0. In 01g8 the g counts as 0 but keeps its place, so the result is 0x0108.
TEST(ParseVidPidTest, ReadsIdsAfterTheFirstCharacter) {
    struct Case {
        const char* name;
        unsigned vendor, product;
    } cases[] = {
        {"\\\\?\\USB#VID_0138&PID_0138#5&1a2b#{a5dcbf10-6530-11d2-901f-00c04fb951ed}", 0x138,
         0x138},
        {"x#vid_04b4&pid_00FA", 0x4b4, 0xfa},
        {"vid_0138&pid_0138", 0, 0x138},     // "vid_" at position 0 does not count
        {"usb#vid_01g8&pid_01", 0x108, 0x1}, // a bad digit reads as 0; short text is shorter
        {"usb#nothing here", 0, 0},
        {"usb#pid_1234&vid_abcd", 0xabcd, 0x1234},
    };
    for (const auto& c : cases) {
        VidPid ids = ParseVidPid(QString::fromLatin1(c.name));
        EXPECT_EQ(ids.vendor, c.vendor) << c.name;
        EXPECT_EQ(ids.product, c.product) << c.name;
    }
}

// The product text gives vendor, product and revision in hex without leading zeros. Sending the
// built name back through ParseVidPid shows that both sides agree on the format: 138 must come
// back as 0x138, not as shifted digits.
TEST(UdevHotPlugTest, TranslatesActionsAndProductIds) {
    HotPlugEvent add = UdevHotPlug::Translate("add", "138/138/100", "1-2");
    EXPECT_EQ(add.event, DBT_DEVICEARRIVAL);
    ASSERT_TRUE(add.deviceInterface);
    VidPid ids = ParseVidPid(add.deviceName);
    EXPECT_EQ(ids.vendor, 0x138u);
    EXPECT_EQ(ids.product, 0x138u);

    HotPlugEvent removed = UdevHotPlug::Translate("remove", "46d/c52b/1201", "3-1:1.0");
    EXPECT_EQ(removed.event, DBT_DEVICEREMOVECOMPLETE);
    EXPECT_EQ(ParseVidPid(removed.deviceName).product, 0xc52bu);

    // An action other than arrival or removal, or an event without product text, must not be taken
    // for a device interface.
    EXPECT_FALSE(UdevHotPlug::Translate("bind", "138/138/100", "1-2").deviceInterface);
    EXPECT_FALSE(UdevHotPlug::Translate("add", nullptr, "usb1").deviceInterface);
}

using DiscoveryTest = LinkFixture;

TEST_F(DiscoveryTest, OpenAtStartConnectsAndSetsTooltip) {
    MakeLink();
    EXPECT_EQ(m_link->OpenReceiverAtStart(), 1);
    EXPECT_EQ(m_flags.connected.load(), 1);
    ASSERT_EQ(m_tooltips.size(), 1u);
    EXPECT_EQ(m_tooltips.back(), kConnected);
}

// With no receiver present, editions 10 and 7 give 0 without asking. Edition 1 opens the version
// window once and its answer becomes the result. The tooltip is set only when the start goes on.
TEST_F(DiscoveryTest, MissingReceiverFollowsTheEditionRule) {
    struct Case {
        int edition;
        bool versionOk;
        int result;
        int versionWindows;
    } cases[] = {{10, true, 0, 0}, {7, true, 0, 0}, {1, true, 1, 1}, {1, false, 0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "edition " << c.edition << " ok " << c.versionOk);
        // The fixture lives through all four cases, so the simulator, tooltips and window count
        // are put back before each one.
        Sim("reset");
        Sim("unplug");
        m_tooltips.clear();
        m_versionWindows = 0;
        m_edition = c.edition;
        m_versionOk = c.versionOk;
        MakeLink();
        EXPECT_EQ(m_link->OpenReceiverAtStart(), c.result);
        EXPECT_EQ(m_versionWindows, c.versionWindows);
        EXPECT_EQ(m_flags.connected.load(), 0);
        if (c.result) {
            EXPECT_EQ(m_tooltips, std::vector<QString>{kNotConnected});
        } else
            EXPECT_TRUE(m_tooltips.empty());
    }
}

TEST_F(DiscoveryTest, UnplugAndReplugReopenAndRestartTimers) {
    MakeLink();
    ASSERT_EQ(m_link->OpenReceiverAtStart(), 1);
    ASSERT_EQ(m_link->StartLink(), 1);
    // Set by hand so that the removal has something to clear; otherwise the check for 0 below
    // would prove nothing.
    m_flags.acknowledged = 1;

    Sim("unplug");
    // The simulator only takes the device away here; the link learns of it when the test fires the
    // event. Both steps are needed, and the replug below works the same way.
    ASSERT_TRUE(m_manual->Fire(ReceiverEvent(DBT_DEVICEREMOVECOMPLETE)));
    EXPECT_FALSE(m_link->IsOpened());
    EXPECT_EQ(m_flags.connected.load(), 0);
    EXPECT_EQ(m_flags.acknowledged.load(), 0);
    EXPECT_EQ(m_tooltips.back(), kNotConnected);

    // Earlier starts are dropped, so the counts below belong to the arrival alone.
    m_timers.ClearStarts();
    Sim("replug");
    m_manual->Fire(ReceiverEvent(DBT_DEVICEARRIVAL));
    EXPECT_TRUE(m_link->IsOpened());
    EXPECT_EQ(m_flags.connected.load(), 1);
    EXPECT_EQ(m_flags.reopened.load(), 1);
    EXPECT_EQ(m_boardResets, 1);
    EXPECT_EQ(m_timers.Starts(kTimerBoardPoll), 2);
    EXPECT_EQ(m_timers.Starts(kTimerTrackExpiry), 0); // waits for the frame's scan halves
    EXPECT_EQ(m_timers.Period(kTimerBoardPoll), 45u);
    EXPECT_EQ(m_tooltips.back(), kConnected);

    // A second arrival (another interface of the same device) changes nothing.
    m_manual->Fire(ReceiverEvent(DBT_DEVICEARRIVAL));
    EXPECT_EQ(m_boardResets, 1);
    EXPECT_EQ(m_tooltips.back(), kConnected);
}

TEST_F(DiscoveryTest, FailedReopenStopsThePollAndOtherDevicesAreIgnored) {
    MakeLink();
    ASSERT_EQ(m_link->OpenReceiverAtStart(), 1);
    m_link->StartLink();
    // The ids differ from the receiver's, so this removal must leave the link open.
    HotPlugEvent other{DBT_DEVICEREMOVECOMPLETE, true, DeviceInterfaceName(0x46d, 0xc52b, "3-1")};
    m_manual->Fire(other);
    EXPECT_TRUE(m_link->IsOpened());
    std::size_t tooltips = m_tooltips.size();
    m_manual->Fire(HotPlugEvent{}); // not a device interface: only the tooltip refreshes
    EXPECT_EQ(m_tooltips.size(), tooltips + 1);

    Sim("unplug");
    m_manual->Fire(ReceiverEvent(DBT_DEVICEREMOVECOMPLETE));
    m_manual->Fire(ReceiverEvent(DBT_DEVICEARRIVAL)); // announced, but not there
    EXPECT_FALSE(m_link->IsOpened());
    EXPECT_EQ(m_flags.connected.load(), 0);
    // A poll left running would keep firing against a closed link.
    EXPECT_FALSE(m_timers.Running(kTimerBoardPoll));
    EXPECT_EQ(m_tooltips.back(), kNotConnected);
}

// Here the events come from the program's own hot-plug source instead of being fired by hand. They
// arrive some time after the simulator command, so each change is waited for with Eventually.
TEST_F(DiscoveryTest, SimulatorUnplugReachesTheProgramsHotPlugSource) {
    App();
    MakeLink(CreateHotPlugSource());
    ASSERT_EQ(m_link->OpenReceiverAtStart(), 1);
    ASSERT_EQ(m_link->StartLink(), 1);
    // One pad sample gets through before the unplug and one after the replug. The count going from
    // 1 to 2 shows that the reopened link really reads again, not just that it reports itself
    // open.
    Sim("pad 1 5 5 0");
    ASSERT_TRUE(Eventually([&] { return m_sink.Count() == 1; }));

    Sim("unplug");
    ASSERT_TRUE(Eventually([&] { return !m_link->IsOpened(); }));
    EXPECT_EQ(m_tooltips.back(), kNotConnected);
    Sim("replug");
    ASSERT_TRUE(Eventually([&] { return m_link->IsOpened() != 0; }));
    EXPECT_EQ(m_flags.reopened.load(), 1);
    EXPECT_EQ(m_boardResets, 1);
    Sim("pad 1 6 6 0");
    EXPECT_TRUE(Eventually([&] { return m_sink.Count() == 2; }));
    m_link->StopLink();
}

} // namespace
} // namespace pavix::test
