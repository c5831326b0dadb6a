#include "app/CommandServer.h"
#include "AppTestSupport.h"
#include "app/RemoteCommand.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QLocalSocket>
#include <QTimer>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using pavix::RemoteAnswer;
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
        {"save-pages /tmp/a b.pdf", {RemoteRequest::SavePages, 0, "/tmp/a b.pdf"}},
        {"save-pages relative.pdf", {}}, // the client sends a full path
        {"save-pages /tmp/a\tb.pdf", {}},
        {"save-pages ", {}},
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
            [this](const RemoteRequest& r) { return Take(r); });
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
    static void Pump(int ms = 100) { apptest::PumpFor(ms); }
    void Restart(const pavix::CommandServer::Limits& limits) {
        m_server.reset();
        m_server = std::make_unique<pavix::CommandServer>(
            [this](const RemoteRequest& r) { return Take(r); }, limits);
        ASSERT_TRUE(m_server->Listen(m_path));
    }
    // A plain client; connect() succeeds once the server's queue holds it,
    // whether or not the server has accepted it yet.
    int Connect() {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const QByteArray native = QFile::encodeName(m_path);
        std::memcpy(addr.sun_path, native.constData(), static_cast<size_t>(native.size()));
        EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0)
            << std::strerror(errno);
        return fd;
    }
    static bool ClosedByServer(int fd) {
        pollfd p{fd, POLLIN, 0};
        char c;
        return ::poll(&p, 1, 0) == 1 && ::recv(fd, &c, 1, MSG_DONTWAIT) == 0;
    }
    // Takes every request but command 99, which it refuses.
    RemoteAnswer Take(const RemoteRequest& r) {
        m_got.push_back(r);
        if (r == RemoteRequest{RemoteRequest::Command, 99})
            return RemoteAnswer::Refused(QStringLiteral("not\nthis one"));
        return RemoteAnswer::Taken();
    }
    // What the server sent back, until it closed or ms passed.
    static QByteArray ReadAnswers(int fd, int ms) {
        QByteArray got;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            char buffer[512];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n == 0)
                break;
            if (n > 0)
                got.append(buffer, n);
        }
        return got;
    }
    QTemporaryDir m_dir;
    QString m_path;
    std::unique_ptr<pavix::CommandServer> m_server;
    std::vector<RemoteRequest> m_got;
};

TEST_F(CommandServerTest, IgnoresGarbageAndKeepsServing) {
    apptest::LogCapture log("pavix.app");
    // The length is given because the data starts with a zero byte, at which a plain C string
    // would end.
    Send(QByteArray("\x00\xff\xfe\n\n\r\nhello world\ncommand 99999\noverlay-letter \x01\n", 48));
    Send(QByteArray(100000, 'x')); // one huge line: connection dropped
    Send("command 40004\r\noverlay-letter Z\noverlay-command 7\n");
    // One line per misbehaving connection, whatever it sent; none for the good one.
    const auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].first, QtWarningMsg);
    EXPECT_TRUE(lines[0].second.startsWith(QStringLiteral("client bug: \"???\" on ")))
        << lines[0].second.toStdString();
    EXPECT_TRUE(
        lines[1].second.startsWith(QStringLiteral("client bug: a command line longer than")))
        << lines[1].second.toStdString();
    // Only the third connection's requests count: its first line ends in CR LF, and the CR isn't
    // part of the number.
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
        return RemoteAnswer::Taken();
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

// The group and other bits must all be clear; what the owner may do isn't checked.
TEST_F(CommandServerTest, SocketIsOwnerOnly) {
    const QFileInfo info(m_path);
    EXPECT_EQ(info.permissions() &
                  (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
              QFile::Permissions());
}

TEST_F(CommandServerTest, ReplacesAStaleSocket) {
    m_server.reset();
    apptest::WriteFile(m_path, "stale"); // left by a copy that died
    pavix::CommandServer again([this](const RemoteRequest& r) { return Take(r); });
    ASSERT_TRUE(again.Listen(m_path));
    Send("command 5\n");
    ASSERT_EQ(m_got.size(), 1u);
}

// Clients that connect and say nothing (or half a line) are closed after
// their period, and while the cap is reached the next client waits in the
// queue rather than being turned away.
TEST_F(CommandServerTest, IdleConnectionsAreCappedAndClosed) {
    pavix::CommandServer::Limits limits;
    limits.maxConnections = 2;
    limits.connectionTimeoutMs = 600;
    Restart(limits);
    const auto put = [](int fd, const char* text) {
        const auto size = static_cast<ssize_t>(std::strlen(text));
        return ::send(fd, text, static_cast<size_t>(size), MSG_NOSIGNAL) == size;
    };
    const int silent = Connect();
    const int half = Connect();
    ASSERT_TRUE(put(half, "command 5"));
    Pump(200);
    const int waiting = Connect();
    ASSERT_TRUE(put(waiting, "command 7\n"));
    Pump(200);
    EXPECT_EQ(m_server->ConnectionCount(), 2);
    EXPECT_TRUE(m_got.empty()) << "served beyond the cap";

    Pump(400); // the first two time out at 600 ms, the third is taken
    EXPECT_TRUE(ClosedByServer(silent));
    EXPECT_TRUE(ClosedByServer(half));
    ASSERT_EQ(m_got.size(), 1u);
    EXPECT_EQ(m_got[0], (RemoteRequest{RemoteRequest::Command, 7}));

    // Lines do not lengthen the period: a client that keeps sending empty
    // lines is closed at its end like any other.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(put(waiting, "\n"));
        Pump(150);
    }
    EXPECT_EQ(ReadAnswers(waiting, 2000),
              QByteArray("ok\nrefused not a request\nrefused not a request\n"));
    EXPECT_TRUE(ClosedByServer(waiting));
    EXPECT_EQ(m_server->ConnectionCount(), 0);
    for (int fd : {silent, half, waiting})
        ::close(fd);
}

// Every line is answered in order once it has run; a client that has said
// all it will (its half of the socket closed) still gets its answers.
TEST_F(CommandServerTest, AnswersEachLineAfterItRan) {
    const int fd = Connect();
    const char text[] = "command 5\nhello\ncommand 99\noverlay-letter Q\n";
    ASSERT_EQ(::send(fd, text, sizeof text - 1, MSG_NOSIGNAL), ssize_t(sizeof text - 1));
    ASSERT_EQ(::shutdown(fd, SHUT_WR), 0);
    EXPECT_EQ(ReadAnswers(fd, 2000),
              QByteArray("ok\nrefused not a request\nrefused not this one\nok\n"));
    EXPECT_EQ(m_got.size(), 3u);
    ::close(fd);

    EXPECT_EQ(pavix::ParseRemoteAnswer("ok"), RemoteAnswer::Taken());
    EXPECT_EQ(pavix::ParseRemoteAnswer("refused no overlay"),
              RemoteAnswer::Refused(QStringLiteral("no overlay")));
    EXPECT_EQ(pavix::ParseRemoteAnswer("okay"), std::nullopt);
}

// Running out of descriptors makes accept fail; once they are back the
// client that waited meanwhile and the next one are both served.
TEST_F(CommandServerTest, ServesAgainAfterDescriptorsRunOut) {
    // Connected before the descriptors go, but not accepted yet, since no events have run.
    const int early = Connect();

    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
    rlimit low = old;
    // A limit of at most 512 keeps the dup loop short; the old one is put back below, as it holds
    // for the whole process.
    low.rlim_cur = std::min<rlim_t>(old.rlim_cur, 512);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> held;
    // Copies descriptor 0 until none is left, which leaves accept nothing to return.
    for (int fd; (fd = ::dup(0)) >= 0;)
        held.push_back(fd);
    ASSERT_EQ(errno, EMFILE);
    ASSERT_EQ(::write(early, "command 11\n", 11), 11);
    // The server meets the failing accept here, while the waiting client's line sits in its
    // socket.
    Pump(300);
    for (int fd : held)
        ::close(fd);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &old), 0);

    // Time for the server to try again by itself, before a new client connects and could wake it.
    Pump(400);
    ASSERT_TRUE(QFileInfo::exists(m_path));
    Send("command 12\n");
    ASSERT_EQ(m_got.size(), 2u);
    EXPECT_EQ(m_got[0], (RemoteRequest{RemoteRequest::Command, 11}));
    EXPECT_EQ(m_got[1], (RemoteRequest{RemoteRequest::Command, 12}));
    ::close(early);
}

// A socket file that disappears is made again.
TEST_F(CommandServerTest, ListensAgainWhenTheSocketFileGoes) {
    pavix::CommandServer::Limits limits;
    // With a check every 100 ms, the 300 ms pump below covers more than one.
    limits.checkIntervalMs = 100;
    Restart(limits);
    ASSERT_TRUE(QFile::remove(m_path));
    Pump(300);
    EXPECT_TRUE(m_server->IsListening());
    Send("command 13\n");
    ASSERT_EQ(m_got.size(), 1u);
    EXPECT_EQ(m_got[0], (RemoteRequest{RemoteRequest::Command, 13}));
}

} // namespace

// The client side, against a stand-in copy that answers as scripted: the
// answer may come in pieces, be a refusal, be garbled or never come.
TEST(RemoteClient, ReadsTheRunningCopysAnswer) {
    QTemporaryDir run;
    ASSERT_TRUE(run.isValid());
    QFile::setPermissions(run.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const bool hadRuntime = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
    const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(run.path()));
    const QByteArray path = QFile::encodeName(pavix::RemoteSocketPath());
    ASSERT_TRUE(path.startsWith(QFile::encodeName(run.path()))) << path.constData();

    QString why;
    EXPECT_FALSE(pavix::SendRemoteRequest({RemoteRequest::Command, 5}, &why));
    EXPECT_TRUE(why.contains(QStringLiteral("no running copy"))) << why.toStdString();

    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.constData(), static_cast<size_t>(path.size()));
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 4), 0);

    const struct {
        std::vector<QByteArray> pieces; // written one by one, then the copy hangs up
        bool taken;
        const char* why;
    } cases[] = {
        {{"ok\n"}, true, ""},
        {{"o", "k", "\n"}, true, ""},
        {{"refused the overlay is not there yet\n"}, false, "not there yet"},
        {{"hello\n"}, false, "no answer it could read"},
        {{}, false, "without an answer"},
        {{"ok"}, false, "without an answer"},
    };
    for (const auto& c : cases) {
        QByteArray received;
        std::thread copy([&] {
            pollfd pending{listener, POLLIN, 0};
            if (::poll(&pending, 1, 5000) != 1) // a client that never came fails below
                return;
            const int fd = ::accept(listener, nullptr, nullptr);
            if (fd < 0)
                return;
            char byte = 0;
            while (::read(fd, &byte, 1) == 1 && byte != '\n')
                received += byte;
            for (const QByteArray& piece : c.pieces) {
                (void)::write(fd, piece.constData(), static_cast<size_t>(piece.size()));
                ::usleep(2000);
            }
            ::close(fd);
        });
        why.clear();
        const bool taken = pavix::SendRemoteRequest({RemoteRequest::OverlayLetter, 'W'}, &why);
        copy.join();
        EXPECT_EQ(received, "overlay-letter W");
        EXPECT_EQ(taken, c.taken) << c.why;
        EXPECT_TRUE(why.contains(QLatin1String(c.why))) << why.toStdString();
    }
    ::close(listener);
    if (hadRuntime)
        qputenv("XDG_RUNTIME_DIR", oldRuntime);
    else
        qunsetenv("XDG_RUNTIME_DIR");
}
