// The simulator at exit: the threads that serve its control socket are
// stopped and joined before the receiver they write into goes, even with
// clients connected: idle, half-way through a line, flooding it with
// commands and reading the answers (the server busy in the receiver), or
// never reading them (the server blocked in send).
#include "SimControl.h"

#include <usb.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// A connection to the control socket whose reads give up after 5 s; -1 when
// nothing listens.
int Connect(const std::string& path) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    const timeval patience{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

std::string Ask(const char* line) {
    char reply[64];
    pavix_sim_command(line, reply, sizeof reply);
    return reply;
}

void Flood(int fd) {
    static const char line[] = "pad 0x80000001 100 200 1\n";
    while (send(fd, line, sizeof line - 1, MSG_NOSIGNAL) > 0) {
    }
}

// Runs in the child: serve four clients, then leave main's way.
[[noreturn]] void ServeAndExit(const std::string& socketPath) {
    alarm(20); // a join that never returns fails the test instead of hanging it
    // Runs after the simulator's statics went, as the program's own teardown
    // would: threads still running then write into a receiver that is gone.
    std::atexit([] { std::this_thread::sleep_for(std::chrono::milliseconds(100)); });
    usb_init();
    int idle = Connect(socketPath);
    int partial = Connect(socketPath);
    int busy = Connect(socketPath);
    int stuck = Connect(socketPath);
    if (idle < 0 || partial < 0 || busy < 0 || stuck < 0)
        std::_Exit(3);
    static const char half[] = "pad 1 2";
    if (send(partial, half, sizeof half - 1, MSG_NOSIGNAL) < 0)
        std::_Exit(4);
    std::thread(Flood, busy).detach();
    std::thread([busy] {
        char answers[4096];
        while (read(busy, answers, sizeof answers) > 0) {
        }
    }).detach();
    std::thread(Flood, stuck).detach();
    auto pending = [] { return std::stoul(Ask("pending").substr(3)); };
    for (int i = 0; i < 1000 && pending() < 1000; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (pending() < 1000)
        std::_Exit(5);
    (void)idle;
    std::exit(0);
}

std::vector<std::string> Lines(const std::string& path) {
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);)
        lines.push_back(line.substr(line.find(' ') + 1)); // without the time stamp
    return lines;
}

TEST(SimExit, ControlClientsEndBeforeTheReceiverGoes) {
    // The child runs this test afresh, so the folder goes to it through the
    // environment.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::string dir;
    if (const char* given = std::getenv("PAVIX_SIM_EXIT_TEST_DIR")) {
        dir = given;
    } else {
        dir = "/tmp/pavix-sim-exit-XXXXXX";
        ASSERT_NE(mkdtemp(dir.data()), nullptr);
        setenv("PAVIX_SIM_EXIT_TEST_DIR", dir.c_str(), 1);
    }
    const std::string socketPath = dir + "/sim", logPath = dir + "/sim.log";
    setenv("PAVIX_SIM_SOCKET", socketPath.c_str(), 1);
    setenv("PAVIX_SIM_LOG", logPath.c_str(), 1);

    EXPECT_EXIT(ServeAndExit(socketPath), testing::ExitedWithCode(0), "");

    const auto lines = Lines(logPath);
    unlink(logPath.c_str());
    rmdir(dir.c_str());
    std::ostringstream text;
    for (const auto& line : lines)
        text << line << '\n';
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "receiver gone") << text.str();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "control client connected"), 4) << text.str();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "control client left"), 4) << text.str();
    EXPECT_EQ(access(socketPath.c_str(), F_OK), -1) << "the socket outlived the simulator";
}

// One command over a connection, its answer without the newline.
std::string AskOver(int fd, const std::string& line) {
    const std::string text = line + "\n";
    if (send(fd, text.data(), text.size(), MSG_NOSIGNAL) != ssize_t(text.size()))
        return "send failed";
    std::string answer;
    char c;
    while (read(fd, &c, 1) == 1 && c != '\n')
        answer += c;
    return answer;
}

TEST(SimExit, AForkedChildLeavesItsParentsThreadsAlone) {
    // A program that forks and lets the child exit normally: the child has
    // none of the simulator's threads, and the sockets it shares with its
    // parent must go on serving the parent.
    char dir[] = "/tmp/pavix-sim-fork-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string socketPath = std::string(dir) + "/sim";
    setenv("PAVIX_SIM_SOCKET", socketPath.c_str(), 1);
    unsetenv("PAVIX_SIM_LOG");
    usb_init();
    const int client = Connect(socketPath);
    ASSERT_GE(client, 0);
    ASSERT_EQ(AskOver(client, "pending"), "ok 0");
    const pid_t child = fork();
    if (child == 0) {
        alarm(5);
        std::exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the child hung or died: status " << status;
    EXPECT_EQ(AskOver(client, "pending"), "ok 0") << "the child ended the parent's client";
    const int another = Connect(socketPath);
    EXPECT_EQ(another >= 0 ? AskOver(another, "pending") : "no connection", "ok 0")
        << "the child ended the parent's listener";
    if (another >= 0)
        close(another);
    close(client);
    unlink(socketPath.c_str());
    rmdir(dir);
}

} // namespace
