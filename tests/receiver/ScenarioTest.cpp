// A scenario file plays timed reports from the first open, and the log keeps
// every packet the program writes; the bus topology comes from the
// environment. Its own process: all three are read at usb_init.
#include "LinkTestSupport.h"

#include <fstream>
#include <sstream>
#include <unistd.h>

namespace pavix::test {
namespace {

std::string g_dir;

struct ScenarioFiles {
    ScenarioFiles() {
        std::string dir = "/tmp/pavix-scenario-test-XXXXXX";
        if (!mkdtemp(dir.data()))
            return;
        g_dir = dir;
        std::ofstream(dir + "/scenario.txt") << "# a stroke and a key\n"
                                                "0 split 30 34\n"
                                                "0 pad 0x80000001 10 20 1\n"
                                                "this line is not a step\n"
                                                "+60 key 0x80000001 0x4003\n"
                                                "+0 raw 14\n";
        setenv("PAVIX_SIM_SCENARIO", (dir + "/scenario.txt").c_str(), 1);
        setenv("PAVIX_SIM_LOG", (dir + "/sim.log").c_str(), 1);
        // A mouse on bus 1, an empty bus 2, two receivers on bus 3.
        setenv("PAVIX_SIM_DEVICES", "046d:c52b;;0138:0138,0138:0138", 1);
        setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    }
    ~ScenarioFiles() {
        if (g_dir.empty())
            return;
        unlink((g_dir + "/scenario.txt").c_str());
        unlink((g_dir + "/sim.log").c_str());
        rmdir(g_dir.c_str());
    }
} g_files;

using ScenarioTest = LinkFixture;

TEST_F(ScenarioTest, PlaysTimedReportsAfterOpenOnTheFirstReceiverAndLogsWrites) {
    ASSERT_FALSE(g_dir.empty());
    MakeLink();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(Sim("pending"), "0"); // nothing plays before the first open
    ASSERT_EQ(m_link->OpenReceiverAtStart(), 1);
    auto opened = std::chrono::steady_clock::now();
    ASSERT_EQ(m_link->StartReadingThread(), 1);
    ASSERT_TRUE(Eventually([&] { return m_sink.Count() >= 2; }));
    auto gap = std::chrono::steady_clock::now() - opened;
    EXPECT_GE(gap, std::chrono::milliseconds(60));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto reports = m_sink.Reports();
    ASSERT_EQ(reports.size(), 2u); // the kind-20 report never arrives
    EXPECT_EQ(reports[0][0], 2);
    EXPECT_EQ(reports[1][0], 1);
    EXPECT_EQ(reports[1][1], 6 << 2);
    EXPECT_EQ(reports[1][7], 0x03);

    ASSERT_EQ(m_link->SendSettingCommand(1), 1);
    m_link->StopReadingThread();
    std::ifstream log(g_dir + "/sim.log");
    std::stringstream text;
    text << log.rdbuf();
    EXPECT_NE(text.str().find("open bus=003 dev=001"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("write ep=0x02 n=64 written=64 001400ff09010000"), std::string::npos)
        << text.str();
    EXPECT_NE(text.str().find("scenario line 4 ignored"), std::string::npos) << text.str();
}

} // namespace
} // namespace pavix::test
