/*
 * Runs the PAVIX_LISTEN program as a separate process and checks the lines it prints, its
 * registration with a broadcaster and its exit status. The broadcaster is either a
 * CKeloTransceiver in the test itself or a helper process that can be killed. Each test waits
 * until the tool has registered before it sends or kills anything.
 */
#include "DevicelibTestSupport.h"
#include "devicelib/CKeloTransceiver.h"

#include <csignal>
#include <dirent.h>
#include <gtest/gtest.h>

namespace {

// Counts the names that begin with SHMQUEUE_; a folder that cannot be opened counts as 0.
int QueueFiles(const std::string& folder) {
    int n = 0;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir))
            n += std::string(entry->d_name).rfind("SHMQUEUE_", 0) == 0;
        closedir(dir);
    }
    return n;
}

TEST(DevicelibListenTool, PrintsBroadcastsAndUnregistersOnSigterm) {
    devtest::PrivateSession session;
    devtest::DirectTarget window;
    CKeloTransceiver bc;
    // Passes what the window receives on to bc. It is set before Create, so that no early message
    // misses it.
    window.SetHandler([&](unsigned, const std::uint8_t* m, std::uint32_t len) {
        bc.HandleBroadcasterMessage(len, reinterpret_cast<std::intptr_t>(m));
    });
    ASSERT_TRUE(bc.Create(&window, 1));
    devtest::Peer listen(PAVIX_LISTEN, {});
    ASSERT_TRUE(devtest::WaitUntil([&] { return bc.Clients().size() == 1; }));

    // Sent only after the registration was seen, since a broadcast reaches just the clients known
    // at that moment.
    ASSERT_EQ(bc.SendTrackEventToAllClient(4660, 100, -200, 1, 0), 1);
    EXPECT_EQ(listen.ReadLine(), "track device=4660 x=100 y=-200 down=1 range=0");
    ASSERT_EQ(bc.SendKeyEventToAllClients(7, 0x4002), 1);
    EXPECT_EQ(listen.ReadLine(), "key device=7 code=0x4002");

    listen.Signal(SIGTERM);
    EXPECT_EQ(listen.Wait(), 0);
    EXPECT_TRUE(devtest::WaitUntil([&] { return bc.Clients().empty(); }));
}

TEST(DevicelibListenTool, EndsWhenTheBroadcasterDies) {
    devtest::PrivateSession session;
    devtest::Peer broadcaster({"broadcast"});
    ASSERT_EQ(broadcaster.ReadLine(), "ready");
    devtest::Peer listen(PAVIX_LISTEN, {});
    // Registered once its own queue is there beside the broadcaster's.
    ASSERT_TRUE(devtest::WaitUntil([&] { return QueueFiles(session.Dir()) == 2; }));
    // The broadcaster gets no chance to say goodbye, so the tool has to notice the death by
    // itself.
    broadcaster.Kill();
    broadcaster.Wait();
    // The bounded wait turns a tool that hangs into a failed comparison instead of a stuck test.
    EXPECT_EQ(listen.WaitFor(5000), 1);
}

TEST(DevicelibListenTool, NoBroadcasterExitsWithOne) {
    devtest::PrivateSession session;
    devtest::Peer listen(PAVIX_LISTEN, {});
    EXPECT_EQ(listen.Wait(), 1);
}

} // namespace
