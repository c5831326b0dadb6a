#include "app/CommandServer.h"
#include "AppTestSupport.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QLocalSocket>
#include <QTimer>

#include <gtest/gtest.h>

#include <vector>

namespace {

using pavix::RemoteRequest;

TEST(RemoteLine, ParsesOnlyWellFormedRequests) {
    const struct {
        const char* line;
        RemoteRequest expected;
    } cases[] = {
        {"command 32788", {RemoteRequest::Command, 32788}},
        {"command 65535", {RemoteRequest::Command, 65535}},
        {"overlay-letter V", {RemoteRequest::OverlayLetter, 'V'}},
        {"overlay-command 0", {RemoteRequest::OverlayCommand, 0}},
        {"command 0", {}},
        {"command 65536", {}},
        {"command -1", {}},
        {"command 12a", {}},
        {"command  5", {}},
        {"command", {}},
        {"COMMAND 5", {}},
        {"overlay-letter", {}},
        {"overlay-letter AB", {}},
        {"overlay-letter  ", {}},
        {"overlay-command 999999", {}},
        {"", {}},
        {"command 123456789012345678901234567890", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pavix::ParseRemoteLine(QByteArray(c.line)), c.expected) << c.line;
    EXPECT_EQ(pavix::ParseRemoteLine(QByteArray("command 5\0", 10)), RemoteRequest{});
}

class CommandServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        apptest::App();
        m_path = m_dir.filePath(QStringLiteral("sock"));
        m_server = std::make_unique<pavix::CommandServer>(
            [this](const RemoteRequest& r) { m_got.push_back(r); });
        ASSERT_TRUE(m_server->Listen(m_path));
    }
    void Send(const QByteArray& bytes) {
        QLocalSocket socket;
        socket.connectToServer(m_path);
        ASSERT_TRUE(socket.waitForConnected(2000));
        socket.write(bytes);
        socket.waitForBytesWritten(2000);
        Pump();
        socket.disconnectFromServer();
        Pump();
    }
    void Pump() {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 100)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    QTemporaryDir m_dir;
    QString m_path;
    std::unique_ptr<pavix::CommandServer> m_server;
    std::vector<RemoteRequest> m_got;
};

TEST_F(CommandServerTest, IgnoresGarbageAndKeepsServing) {
    Send(QByteArray("\x00\xff\xfe\n\n\r\nhello world\ncommand 99999\noverlay-letter \x01\n", 48));
    Send(QByteArray(100000, 'x')); // one huge line: connection dropped
    Send("command 40004\r\noverlay-letter Z\noverlay-command 7\n");
    ASSERT_EQ(m_got.size(), 3u);
    EXPECT_EQ(m_got[0], (RemoteRequest{RemoteRequest::Command, 40004}));
    EXPECT_EQ(m_got[1], (RemoteRequest{RemoteRequest::OverlayLetter, 'Z'}));
    EXPECT_EQ(m_got[2], (RemoteRequest{RemoteRequest::OverlayCommand, 7}));
}

TEST_F(CommandServerTest, RequestThatRunsANestedLoopOutlivesItsConnection) {
    // Like a recording stop: the handler spins a loop of its own in which the
    // client's connection closes and its socket is deleted.
    m_server = std::make_unique<pavix::CommandServer>([this](const RemoteRequest& r) {
        m_got.push_back(r);
        QEventLoop nested;
        QTimer::singleShot(150, &nested, &QEventLoop::quit);
        nested.exec();
    });
    ASSERT_TRUE(m_server->Listen(m_path));
    {
        QLocalSocket socket;
        socket.connectToServer(m_path);
        ASSERT_TRUE(socket.waitForConnected(2000));
        socket.write("overlay-letter A\noverlay-letter A\n");
        socket.waitForBytesWritten(2000);
        socket.disconnectFromServer();
    }
    Pump();
    Pump();
    Pump();
    Pump();
    EXPECT_EQ(m_got.size(), 2u);
}

TEST_F(CommandServerTest, SocketIsOwnerOnly) {
    const QFileInfo info(m_path);
    EXPECT_EQ(info.permissions() &
                  (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
              QFile::Permissions());
}

TEST_F(CommandServerTest, ReplacesAStaleSocket) {
    m_server.reset();
    apptest::WriteFile(m_path, "stale"); // left by a copy that died
    pavix::CommandServer again([this](const RemoteRequest& r) { m_got.push_back(r); });
    ASSERT_TRUE(again.Listen(m_path));
    Send("command 5\n");
    ASSERT_EQ(m_got.size(), 1u);
}

} // namespace
