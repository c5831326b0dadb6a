// The simulator's control socket: owner-only, answers commands, survives junk.
#include "LinkTestSupport.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace pavix::test {
namespace {

// Talks to the simulator over its Unix socket as an outside program would, one text line per
// command and one line back. The socket exists only after a link has been made, so SetUp does that
// before working out the path.
class SimSocketTest : public LinkFixture {
  protected:
    void SetUp() override {
        LinkFixture::SetUp();
        MakeLink(); // constructing the receiver runs usb_init, which starts the socket
        m_path = std::string(getenv("XDG_RUNTIME_DIR")) + "/pavix-receiver-sim";
    }
    int Connect() {
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", m_path.c_str());
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        return fd;
    }
    // Reads byte by byte and stops at the newline, so nothing of a later answer is swallowed. A
    // closed connection ends the loop too, returning what came so far.
    std::string Ask(int fd, const std::string& text) {
        EXPECT_EQ(write(fd, text.data(), text.size()), ssize_t(text.size()));
        std::string answer;
        char c;
        while (read(fd, &c, 1) == 1 && c != '\n')
            answer += c;
        return answer;
    }
    std::string m_path;
};

TEST_F(SimSocketTest, OwnerOnlySocketRunsCommandsAndRejectsJunk) {
    struct stat st {};
    ASSERT_EQ(stat(m_path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    int fd = Connect();
    EXPECT_EQ(Ask(fd, "pad 1 2 3 1\n"), "ok");
    EXPECT_EQ(Ask(fd, "pending\n"), "ok 1");
    EXPECT_EQ(Ask(fd, "frobnicate\n").rfind("error", 0), 0u);
    EXPECT_EQ(Ask(fd, "pad 1 two\n").rfind("error", 0), 0u);
    EXPECT_EQ(Ask(fd, "split 40 40\n").rfind("error", 0), 0u);
    // No newline is sent here: the server has to answer on length alone.
    EXPECT_EQ(Ask(fd, std::string(5000, 'x')), "error line too long");
    close(fd);

    fd = Connect(); // the server is still there
    EXPECT_EQ(Ask(fd, "writes\n"), "ok 0");
    close(fd);
}

} // namespace
} // namespace pavix::test
