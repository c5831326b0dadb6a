#include "DevicelibTestSupport.h"
#include "LogCapture.h"
#include "devicelib/CKeloTransceiver.h"
#include "devicelib/CShmQueue.h"
#include "devicelib/MessageBytes.h"
#include "devicelib/TessaroMessage.h"

#include <gtest/gtest.h>
#include <regex>
#include <unistd.h>

using devtest::DirectTarget;
using devtest::Peer;
using devtest::PrivateSession;
using Bytes = std::vector<std::uint8_t>;

namespace {

// A broadcaster whose window routes deliveries as the program's does, and
// keeps a copy of every raw message it is handed.
struct Broadcaster {
    // The window outlives the transceiver, whose listener delivers to it.
    DirectTarget window{[this](unsigned msg, const std::uint8_t* m, std::uint32_t len) {
        EXPECT_EQ(msg, CKeloTransceiver::m_gnKeloTansceiverRegMsg);
        transceiver.HandleBroadcasterMessage(len, reinterpret_cast<std::intptr_t>(m));
    }};
    CKeloTransceiver transceiver;
    bool Create() { return transceiver.Create(&window, 1) != 0; }
    // Waits for exactly n, so it serves for clients leaving as well as joining.
    bool WaitClients(std::size_t n) {
        return devtest::WaitUntil([&] { return transceiver.Clients().size() == n; });
    }
};

// As in Broadcaster, the window comes first so that it is destroyed after the transceiver that
// delivers to it.
struct Client {
    DirectTarget window;
    CKeloTransceiver transceiver;
    bool Create() { return transceiver.Create(&window, 0) != 0; }
};

// Builds the 39 bytes of a registration: the type with its low byte first, the 36-character name
// from offset 2, and a closing zero (2 + 36 + 1). Type 0x8000 starts 00 80. A name longer than 37
// characters would be copied past the end.
Bytes RegisterBytes(std::uint16_t type, const std::string& name) {
    Bytes m(39, 0);
    m[0] = static_cast<std::uint8_t>(type);
    m[1] = static_cast<std::uint8_t>(type >> 8);
    std::copy(name.begin(), name.end(), m.begin() + 2);
    return m;
}

class DevicelibTransceiver : public ::testing::Test {
  protected:
    // Made anew for each test and destroyed after the test body's own transceivers are gone.
    PrivateSession session;
};

TEST_F(DevicelibTransceiver, RegisteredMessageValue) {
    // 0xC000 to 0xFFFF is the range Windows uses for registered window messages.
    EXPECT_GE(CKeloTransceiver::m_gnKeloTansceiverRegMsg, 0xC000u);
    EXPECT_LE(CKeloTransceiver::m_gnKeloTansceiverRegMsg, 0xFFFFu);
    EXPECT_EQ(CKeloTransceiver::m_gnKeloTansceiverRegMsg,
              tessaro::RegisteredMessageValue("KELO-TRANSCEIVER-REG-MSG-STRING"));
}

TEST_F(DevicelibTransceiver, ClientNamesAreUpperCaseUuids) {
    // The groups add up to 32 digits and 4 hyphens, the 36 characters that RegisterBytes leaves
    // room for. Lower-case digits do not match.
    std::regex form("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");
    std::string a = CKeloTransceiver::NewClientName(), b = CKeloTransceiver::NewClientName();
    EXPECT_TRUE(std::regex_match(a, form)) << a;
    EXPECT_NE(a, b);
}

TEST_F(DevicelibTransceiver, ClientRegistersReceivesTrackEventAndUnregisters) {
    Broadcaster bc;
    ASSERT_TRUE(bc.Create());
    EXPECT_EQ(CKeloTransceiver::m_bTransSubSystemInited, 1);
    auto client = std::make_unique<Client>();
    ASSERT_TRUE(client->Create());
    // The wait is needed before sending: a broadcast with no clients also returns 1, so an early
    // send would look fine and reach nobody.
    ASSERT_TRUE(bc.WaitClients(1));
    EXPECT_EQ(bc.transceiver.Clients()[0], client->transceiver.Name());
    EXPECT_EQ(bc.window.Messages()[0], RegisterBytes(0x8000, client->transceiver.Name()));

    ASSERT_EQ(bc.transceiver.SendTrackEventToAllClient(4660, 100, 200, 1, 1), 1);
    ASSERT_TRUE(client->window.WaitFor(1));
    // Numbers go low byte first: 4660 is 0x1234 and becomes 34 12 00 00. Type, three 4-byte
    // numbers and two single bytes make 2 + 12 + 2 = 16 bytes.
    EXPECT_EQ(client->window.Messages()[0],
              (Bytes{0x02, 0x00, 0x34, 0x12, 0x00, 0x00, 0x64, 0x00, 0x00, 0x00, 0xC8, 0x00, 0x00,
                     0x00, 0x01, 0x01}));

    // Copied now, because the name is still needed after the client is destroyed.
    std::string name = client->transceiver.Name();
    client.reset();
    ASSERT_TRUE(bc.WaitClients(0));
    EXPECT_EQ(bc.window.Messages().back(), RegisterBytes(0xFFFF, name));
}

TEST_F(DevicelibTransceiver, BroadcastLayouts) {
    Broadcaster bc;
    ASSERT_TRUE(bc.Create());
    Client client;
    ASSERT_TRUE(client.Create());
    ASSERT_TRUE(bc.WaitClients(1));

    const std::uint8_t keys[3] = {7, 8, 9};
    // The message is 128 bytes however few keys it carries: 0x12345678 sits at offsets 2 to 5, the
    // three keys at 6 to 8, and the other 119 bytes stay zero.
    Bytes keySet(128, 0);
    keySet[0] = 3;
    keySet[2] = 0x78, keySet[3] = 0x56, keySet[4] = 0x34, keySet[5] = 0x12;
    keySet[6] = 7, keySet[7] = 8, keySet[8] = 9;
    struct Case {
        std::function<int()> send;
        Bytes expected;
    } cases[] = {
        {[&] { return bc.transceiver.SendKeyEventToAllClients(0x12345678, 0x4002); },
         {0x01, 0x00, 0x78, 0x56, 0x34, 0x12, 0x02, 0x40}},
        {[&] { return bc.transceiver.SendTrackEventToAllClient(1, -1, -2, 0, 1); },
         {0x02, 0, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0, 1}},
        {[&] { return bc.transceiver.SendKeySetEventToAllClients(0x12345678, keys, 3); }, keySet},
        {[&] { return bc.transceiver.SendPaintboardCfgToAllClients(0xA1B2C3D4); },
         {0x02, 0x80, 0xD4, 0xC3, 0xB2, 0xA1}},
        {[&] { return bc.transceiver.SendPenSettingToAllClients(5, 0x01020304); },
         {0x05, 0x80, 5, 0, 0, 0, 4, 3, 2, 1}},
    };
    std::size_t n = 0;
    for (const Case& c : cases) {
        ASSERT_EQ(c.send(), 1);
        // Each message is awaited before the next is sent, so back() is the one this case
        // produced.
        ASSERT_TRUE(client.window.WaitFor(++n));
        EXPECT_EQ(client.window.Messages().back(), c.expected) << "case " << n;
    }
}

TEST_F(DevicelibTransceiver, ClientCommandLayouts) {
    Broadcaster bc;
    ASSERT_TRUE(bc.Create());
    // These calls are static and need no client object, only a running broadcaster. The last
    // argument, 100, does not appear in the bytes. The pen's two values take four bytes each,
    // while the on/off values take one.
    struct Case {
        std::function<int()> send;
        Bytes expected;
    } cases[] = {
        {[] { return CKeloTransceiver::ClearKeyBuffer(100); }, {0x01, 0x80}},
        {[] { return CKeloTransceiver::ConfigPaintboard(0x01020304, 100); },
         {0x02, 0x80, 4, 3, 2, 1}},
        {[] { return CKeloTransceiver::SwitchPaintboard(1, 100); }, {0x03, 0x80, 1}},
        {[] { return CKeloTransceiver::CleanPaintboard(100); }, {0x04, 0x80}},
        {[] { return CKeloTransceiver::SetPaintPen(2, 0xFF, 100); },
         {0x05, 0x80, 2, 0, 0, 0, 0xFF, 0, 0, 0}},
        {[] { return CKeloTransceiver::CapturePicture(100); }, {0x06, 0x80}},
        {[] { return CKeloTransceiver::CaptureMovie(0, 100); }, {0x07, 0x80, 0}},
    };
    std::size_t n = 0;
    for (const Case& c : cases) {
        ASSERT_EQ(c.send(), 1);
        ASSERT_TRUE(bc.window.WaitFor(++n));
        EXPECT_EQ(bc.window.Messages().back(), c.expected) << "case " << n;
    }
    EXPECT_TRUE(bc.transceiver.Clients().empty()) << "commands register nobody";
}

TEST_F(DevicelibTransceiver, AtMostFiveClientsAndAFreedPlaceIsTaken) {
    Broadcaster bc;
    ASSERT_TRUE(bc.Create());
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < 6; ++i) {
        clients.push_back(std::make_unique<Client>());
        ASSERT_TRUE(clients.back()->Create());
    }
    // Counts messages, not clients: the sixth registration arrives but gets no place, so waiting
    // for six clients would never succeed.
    ASSERT_TRUE(devtest::WaitUntil([&] { return bc.window.Messages().size() == 6; }));
    auto names = bc.transceiver.Clients();
    ASSERT_EQ(names.size(), 5u);
    EXPECT_EQ(std::count(names.begin(), names.end(), clients[5]->transceiver.Name()), 0);

    clients[0].reset();
    ASSERT_TRUE(bc.WaitClients(4));
    auto seventh = std::make_unique<Client>();
    ASSERT_TRUE(seventh->Create());
    ASSERT_TRUE(bc.WaitClients(5));
    names = bc.transceiver.Clients();
    // The freed place goes to the newcomer; the sixth client, refused earlier, is not moved up
    // into it.
    EXPECT_EQ(names.back(), seventh->transceiver.Name());
}

TEST_F(DevicelibTransceiver, RegistrationMessagesHandledDirectly) {
    DirectTarget window;
    CKeloTransceiver bc;
    ASSERT_TRUE(bc.Create(&window, 1));
    std::string name = CKeloTransceiver::NewClientName();
    Bytes reg = RegisterBytes(0x8000, name);
    bc.OnRegisterMsg(reg.data(), 38);
    EXPECT_TRUE(bc.Clients().empty()) << "38 bytes are too short";
    bc.OnRegisterMsg(nullptr, 39);
    bc.OnRegisterMsg(reg.data(), 39);
    // Registering the same name twice must leave one entry.
    bc.OnRegisterMsg(reg.data(), 39);
    EXPECT_EQ(bc.Clients(), std::vector<std::string>{name});
    bc.OnUnregisterMsg(reg.data(), 38);
    EXPECT_EQ(bc.Clients().size(), 1u);
    // The bytes still carry type 0x8000, so removal goes by the name and not by the type.
    bc.OnUnregisterMsg(reg.data(), 39);
    EXPECT_TRUE(bc.Clients().empty());

    // Not a delivery of the broadcaster's own listener: ignored.
    EXPECT_EQ(bc.HandleBroadcasterMessage(reg.size(), reinterpret_cast<std::intptr_t>(reg.data())),
              0);
    EXPECT_TRUE(bc.Clients().empty());
}

TEST_F(DevicelibTransceiver, SendingResults) {
    CKeloTransceiver notCreated;
    EXPECT_EQ(notCreated.SendTrackEventToAllClient(1, 2, 3, 0, 0), 0);

    Broadcaster bc;
    ASSERT_TRUE(bc.Create());
    EXPECT_EQ(bc.transceiver.SendTrackEventToAllClient(1, 2, 3, 0, 0), 1) << "no clients";

    // A client whose queue is gone fails the broadcast once and loses its place.
    std::string ghostName = CKeloTransceiver::NewClientName();
    Bytes ghost = RegisterBytes(0x8000, ghostName);
    // Registers a name that has no queue behind it, without going through a client. It comes
    // before the live client, so the send below must carry on past the failure.
    bc.transceiver.OnRegisterMsg(ghost.data(), 39);
    Client live;
    ASSERT_TRUE(live.Create());
    ASSERT_TRUE(bc.WaitClients(2));
    EXPECT_EQ(bc.transceiver.SendKeyEventToAllClients(1, 2), 0);
    EXPECT_TRUE(live.window.WaitFor(1));
    EXPECT_EQ(bc.transceiver.Clients(), std::vector<std::string>{live.transceiver.Name()});
    EXPECT_EQ(bc.transceiver.SendKeyEventToAllClients(1, 3), 1);
}

TEST_F(DevicelibTransceiver, AFrozenClientIsSkippedWhileTheOthersGetEverything) {
    devtest::CapturedLog log;
    Broadcaster bc;
    ASSERT_TRUE(bc.Create());
    devtest::Latch gate;
    Client frozen, live;
    struct Opener {
        devtest::Latch& gate;
        ~Opener() { gate.Open(); } // before the clients close
    } opener{gate};
    frozen.window.SetHandler([&](unsigned, const std::uint8_t*, std::uint32_t) { gate.Wait(); });
    ASSERT_TRUE(frozen.Create());
    ASSERT_TRUE(live.Create());
    ASSERT_TRUE(bc.WaitClients(2));
    ASSERT_EQ(bc.transceiver.SendKeyEventToAllClients(1, 0), 1);
    ASSERT_TRUE(devtest::WaitUntil([&] { return gate.Waits() == 1; }));
    ASSERT_TRUE(live.window.WaitFor(1));

    // Paced by the live client, whose queue never fills; the frozen one's
    // 128 slots take the first 128 and nothing after.
    constexpr int kSent = 300, kSlots = 128;
    int refused = 0;
    for (int i = 1; i <= kSent; ++i) {
        refused += bc.transceiver.SendTrackEventToAllClient(1, i, -i, 1, 1) == 0;
        ASSERT_TRUE(live.window.WaitFor(i + 1)) << "sample " << i;
    }
    EXPECT_EQ(refused, kSent - kSlots);
    EXPECT_EQ(bc.transceiver.MissedBy(frozen.transceiver.Name()), std::uint64_t(kSent - kSlots));
    EXPECT_EQ(bc.transceiver.MissedBy(live.transceiver.Name()), 0u);
    const auto got = live.window.Messages();
    for (int i = 1; i <= kSent; ++i)
        ASSERT_EQ(tessaro::GetU32(got[i].data() + 6), std::uint32_t(i)) << "in order, none lost";
    int told = 0;
    for (const std::string& line : log.Warnings())
        told += line.find(frozen.transceiver.Name()) != std::string::npos;
    EXPECT_EQ(told, 1) << "told once while it stays full";
    EXPECT_EQ(bc.transceiver.Clients().size(), 2u) << "alive, so still registered";

    // Reading again, it gets what its queue held and then new messages.
    gate.Open();
    ASSERT_TRUE(frozen.window.WaitFor(1 + kSlots));
    EXPECT_TRUE(devtest::WaitUntil([&] { return bc.transceiver.SendKeyEventToAllClients(1, 2); }));
    EXPECT_TRUE(frozen.window.WaitFor(2 + kSlots));
}

TEST_F(DevicelibTransceiver, KilledClientsFreeTheirPlaces) {
    Broadcaster bc;
    ASSERT_TRUE(bc.Create());
    std::vector<std::unique_ptr<Peer>> peers;
    for (int i = 0; i < 5; ++i) {
        // Separate processes, because a killed one gets no chance to unregister or remove its
        // queue file.
        peers.push_back(std::make_unique<Peer>(std::vector<std::string>{"client"}));
        ASSERT_EQ(peers.back()->ReadLine(), "ready");
    }
    ASSERT_TRUE(bc.WaitClients(5));
    auto dead = bc.transceiver.Clients();
    for (auto& p : peers) {
        p->Kill();
        p->Wait();
    }
    // A sixth client finds the list full of the dead and takes a place.
    Client sixth;
    ASSERT_TRUE(sixth.Create());
    // The count drops from five to one, so all the dead clients are cleared out together, not just
    // one to make room.
    ASSERT_TRUE(bc.WaitClients(1));
    EXPECT_EQ(bc.transceiver.Clients(), std::vector<std::string>{sixth.transceiver.Name()});
    for (const std::string& name : dead)
        EXPECT_NE(access(CShmQueue::MappingPath(CShmQueue::FullName(name)).c_str(), F_OK), 0)
            << "the dead client's queue file is removed";

    // A client killed later is noticed by the next send to it.
    Peer seventh({"client"});
    ASSERT_EQ(seventh.ReadLine(), "ready");
    ASSERT_TRUE(bc.WaitClients(2));
    seventh.Kill();
    seventh.Wait();
    // The send reports 0 although the sixth client is still there; once the dead one is dropped,
    // the same send returns 1.
    EXPECT_EQ(bc.transceiver.SendTrackEventToAllClient(1, 2, 3, 1, 1), 0);
    EXPECT_EQ(bc.transceiver.Clients(), std::vector<std::string>{sixth.transceiver.Name()});
    EXPECT_EQ(bc.transceiver.SendTrackEventToAllClient(1, 2, 3, 1, 1), 1);
}

TEST_F(DevicelibTransceiver, ClientNoticesItsBroadcasterHasGone) {
    Peer other({"broadcast"});
    ASSERT_EQ(other.ReadLine(), "ready");
    Client client;
    ASSERT_TRUE(client.Create());
    EXPECT_EQ(client.transceiver.IsBroadcasterAlive(), 1);
    other.Kill();
    other.Wait();
    EXPECT_EQ(client.transceiver.IsBroadcasterAlive(), 0);
    // A newer broadcaster never heard of this client.
    Broadcaster newer;
    ASSERT_TRUE(newer.Create());
    // A broadcaster is running again, but the client's answer is about the one it registered with.
    EXPECT_EQ(client.transceiver.IsBroadcasterAlive(), 0);
    EXPECT_EQ(newer.transceiver.IsBroadcasterAlive(), 1);
    CKeloTransceiver none;
    EXPECT_EQ(none.IsBroadcasterAlive(), 0);
}

TEST_F(DevicelibTransceiver, OneBroadcasterPerSession) {
    Broadcaster first;
    ASSERT_TRUE(first.Create());
    EXPECT_EQ(first.transceiver.LastError(), "");
    EXPECT_EQ(CKeloTransceiver::IsBroadcasterRunning(), 1);
    Broadcaster second;
    EXPECT_FALSE(second.Create());
    EXPECT_EQ(second.transceiver.LastError(), "another broadcaster runs in this session");
    // Cleanup gives up the session's place at once, without waiting for the destructor, and the
    // second object may then retry Create after its earlier failure.
    first.transceiver.Cleanup();
    EXPECT_EQ(CKeloTransceiver::m_bTransSubSystemInited, 0);
    EXPECT_EQ(CKeloTransceiver::IsBroadcasterRunning(), 0);
    EXPECT_TRUE(second.Create());
}

TEST_F(DevicelibTransceiver, ClientWithoutBroadcasterFails) {
    Client client;
    EXPECT_FALSE(client.Create());
    // A failed Create must not leave the object looking created.
    EXPECT_EQ(client.transceiver.IsCreated(), 0);
}

TEST_F(DevicelibTransceiver, KilledBroadcasterLeavesTheWayOpen) {
    Peer other({"broadcast"});
    ASSERT_EQ(other.ReadLine(), "ready");
    Broadcaster mine;
    EXPECT_FALSE(mine.Create());
    other.Kill();
    other.Wait();
    Client orphan;
    EXPECT_FALSE(orphan.Create()) << "nobody listens on the dead broadcaster's queue";
    // The killed process could not clean up after itself, yet the same object that was refused
    // above can now take over.
    ASSERT_TRUE(mine.Create());
    Client client;
    ASSERT_TRUE(client.Create());
    EXPECT_TRUE(mine.WaitClients(1));
}

} // namespace
