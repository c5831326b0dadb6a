#include "app/CommandServer.h"

#include "app/AppLog.h"

#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace pavix {

struct CommandServer::Connection {
    int fd = -1;
    std::uint64_t serial = 0; // queued answers find their connection by it
    QSocketNotifier* notifier = nullptr;
    QTimer* deadline = nullptr;
    QByteArray buffer;
    int pending = 0;          // lines handed on whose answers are not out yet
    bool reading = true;      // false after the client's end or the deadline
    bool badLineTold = false; // a peer that sends garbage would say so with every line
};

namespace {

// The socket file is owner-only already; the peer check keeps it so even
// if the file's mode were loosened.
bool PeerIsThisUser(int fd, const QString& path) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) {
        const char* why = std::strerror(errno); // before the log's first use can touch errno
        qCWarning(lcApp, "system: refused a command connection on %s: %s", qUtf8Printable(path),
                  why);
        return false;
    }
    if (cred.uid == ::getuid())
        return true;
    qCWarning(lcApp, "refused a command connection on %s from user %u, process %d",
              qUtf8Printable(path), unsigned(cred.uid), int(cred.pid));
    return false;
}

// Reads per wake-up, so that one busy client cannot hold the event loop.
constexpr int kReadsPerWake = 16;

// While listening, the socket's folder is watched and a change there makes
// the server look at its file; the check timer runs only when that watch is
// not possible (no inotify, folder gone) or the listener is down, so an idle
// program does not wake every second for it.
void ArmCheck(QObject* server, QTimer* check, const QString& path, bool listening) {
    auto* watcher = server->findChild<QFileSystemWatcher*>(QString(), Qt::FindDirectChildrenOnly);
    const QString folder = QFileInfo(path).absolutePath();
    bool watched = false;
    if (watcher && listening) {
        watched = watcher->directories().contains(folder) || watcher->addPath(folder);
    } else if (watcher && !watcher->directories().isEmpty()) {
        watcher->removePaths(watcher->directories());
    }
    if (watched)
        check->stop();
    else if (!check->isActive())
        check->start();
}

} // namespace

CommandServer::CommandServer(Handler handler, QObject* parent)
    : CommandServer(std::move(handler), Limits{}, parent) {}

CommandServer::CommandServer(Handler handler, const Limits& limits, QObject* parent)
    : QObject(parent), m_handler(std::move(handler)), m_limits(limits),
      m_checkTimer(new QTimer(this)) {
    m_checkTimer->setInterval(m_limits.checkIntervalMs);
    connect(m_checkTimer, &QTimer::timeout, this, &CommandServer::Check);
    auto* watcher = new QFileSystemWatcher(this);
    connect(watcher, &QFileSystemWatcher::directoryChanged, this, &CommandServer::Check);
}

CommandServer::~CommandServer() {
    while (!m_connections.empty())
        Drop(m_connections.back());
    CloseListener(true);
}

void CommandServer::Close() {
    m_bClosed = true; // the file's removal must not make the check listen again
    while (!m_connections.empty())
        Drop(m_connections.back());
    CloseListener(true);
    auto* watcher = findChild<QFileSystemWatcher*>(QString(), Qt::FindDirectChildrenOnly);
    if (watcher && !watcher->directories().isEmpty())
        watcher->removePaths(watcher->directories());
    m_checkTimer->stop();
}

bool CommandServer::Listen(const QString& path) {
    m_bClosed = false;
    CloseListener(true);
    m_path = path;
    const bool listening = OpenListener();
    ArmCheck(this, m_checkTimer, m_path, listening);
    return listening;
}

QString CommandServer::Path() const {
    return m_path;
}

bool CommandServer::OpenListener() {
    const QByteArray native = QFile::encodeName(m_path);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (native.isEmpty() || static_cast<size_t>(native.size()) >= sizeof addr.sun_path) {
        NoteListenFailure("the path is empty or too long for a socket");
        return false;
    }
    std::memcpy(addr.sun_path, native.constData(), static_cast<size_t>(native.size()));

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        NoteListenFailure(std::strerror(errno)); // out of descriptors, say: the check timer
        return false;                            // tries again
    }
    ::unlink(native.constData()); // a stale socket of a copy that died
    struct stat st {};
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
        ::chmod(native.constData(), 0600) != 0 || ::listen(fd, SOMAXCONN) != 0 ||
        ::stat(native.constData(), &st) != 0) {
        NoteListenFailure(std::strerror(errno));
        ::close(fd);
        return false;
    }
    m_bListenFailureTold = false;
    m_listenFd = fd;
    m_dev = st.st_dev;
    m_ino = st.st_ino;
    m_acceptPaused = false;
    m_acceptNotifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_acceptNotifier, &QSocketNotifier::activated, this, &CommandServer::OnAcceptable);
    UpdateAccepting();
    return true;
}

// The check timer tries again every second: one line until it works.
void CommandServer::NoteListenFailure(const char* why) {
    if (m_bListenFailureTold)
        return;
    m_bListenFailureTold = true;
    qCWarning(lcApp, "system: cannot listen for commands on %s: %s", qUtf8Printable(m_path), why);
}

void CommandServer::CloseListener(bool removeFile) {
    if (m_listenFd < 0)
        return;
    m_acceptNotifier->setEnabled(false);
    m_acceptNotifier->deleteLater();
    m_acceptNotifier = nullptr;
    if (removeFile && StillOurs())
        ::unlink(QFile::encodeName(m_path).constData());
    ::close(m_listenFd);
    m_listenFd = -1;
}

bool CommandServer::StillOurs() const {
    struct stat st {};
    return ::stat(QFile::encodeName(m_path).constData(), &st) == 0 && S_ISSOCK(st.st_mode) &&
           st.st_dev == m_dev && st.st_ino == m_ino;
}

// The socket file can go (a cleaner of the runtime folder, a stray removal)
// or the listener can fail; clients find only the file, so make it again.
void CommandServer::Check() {
    if (m_bClosed)
        return;
    if (m_listenFd < 0 || !StillOurs()) {
        CloseListener(false);
        OpenListener();
    }
    ArmCheck(this, m_checkTimer, m_path, m_listenFd >= 0);
}

void CommandServer::UpdateAccepting() {
    if (m_acceptNotifier)
        m_acceptNotifier->setEnabled(!m_acceptPaused &&
                                     ConnectionCount() < m_limits.maxConnections);
}

void CommandServer::OnAcceptable() {
    while (m_listenFd >= 0 && ConnectionCount() < m_limits.maxConnections) {
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            switch (errno) {
            case EAGAIN:
                return;
            case EINTR:
            case ECONNABORTED:
            case EPROTO:
                continue;
            case EMFILE:
            case ENFILE:
            case ENOBUFS:
            case ENOMEM:
                // The client stays queued; accept it once descriptors are back.
                m_acceptPaused = true;
                UpdateAccepting();
                QTimer::singleShot(m_limits.acceptRetryMs, this, [this] {
                    m_acceptPaused = false;
                    UpdateAccepting();
                });
                return;
            default: {
                const char* why = std::strerror(errno);
                qCWarning(lcApp, "system: accepting commands on %s failed: %s; listening again",
                          qUtf8Printable(m_path), why);
                CloseListener(false); // the check timer listens again
                ArmCheck(this, m_checkTimer, m_path, false);
                return;
            }
            }
        }
        if (!PeerIsThisUser(fd, m_path)) {
            ::close(fd);
            continue;
        }
        auto* connection = new Connection;
        connection->fd = fd;
        connection->serial = ++m_nextSerial;
        connection->notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connection->deadline = new QTimer(this);
        connection->deadline->setSingleShot(true);
        connect(connection->notifier, &QSocketNotifier::activated, this,
                [this, connection] { OnReadable(connection); });
        // One period for the whole connection: lines do not extend it, so
        // a client cannot hold a slot by sending something now and then.
        connect(connection->deadline, &QTimer::timeout, this,
                [this, connection] { StopReading(connection); });
        connection->deadline->start(m_limits.connectionTimeoutMs);
        m_connections.push_back(connection);
        OnReadable(connection);
    }
    UpdateAccepting();
}

void CommandServer::OnReadable(Connection* connection) {
    char chunk[4096];
    for (int i = 0; i < kReadsPerWake; ++i) {
        const ssize_t n = ::read(connection->fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (n <= 0) { // the client is done (a last line without its ending is not taken)
            StopReading(connection);
            return;
        }
        connection->buffer.append(chunk, n);
        if (!TakeLines(connection)) {
            qCWarning(lcApp,
                      "client bug: a command line longer than %d bytes on %s; connection "
                      "dropped",
                      kMaxRemoteLine, qUtf8Printable(m_path));
            Drop(connection);
            return;
        }
    }
}

// Hands on every complete line; false when the client sends a line longer
// than any request.
bool CommandServer::TakeLines(Connection* connection) {
    QByteArray& buffer = connection->buffer;
    qsizetype start = 0;
    for (qsizetype nl; (nl = buffer.indexOf('\n', start)) >= 0; start = nl + 1) {
        if (nl - start > kMaxRemoteLine + 1)
            return false;
        QByteArray line = buffer.mid(start, nl - start);
        if (line.endsWith('\r'))
            line.chop(1);
        const RemoteRequest request = ParseRemoteLine(line);
        if (request.kind == RemoteRequest::Invalid && !connection->badLineTold) {
            connection->badLineTold = true;
            QByteArray shown = line.left(80);
            for (char& c : shown)
                c = c >= 0x20 && c < 0x7f ? c : '?'; // no terminal controls in the log
            qCWarning(lcApp, "client bug: \"%s\" on %s is no request", shown.constData(),
                      qUtf8Printable(m_path));
        }
        // Run from the event loop, as a posted message would: a request may
        // take its time, and this connection may go meanwhile. Refusals go
        // the same way, so the answers keep the order of the lines.
        ++connection->pending;
        QMetaObject::invokeMethod(
            this, [this, serial = connection->serial, request] { Answer(serial, request); },
            Qt::QueuedConnection);
    }
    buffer.remove(0, start);
    return buffer.size() <= kMaxRemoteLine + 1;
}

void CommandServer::Answer(std::uint64_t serial, const RemoteRequest& request) {
    RemoteAnswer answer = RemoteAnswer::Refused(QStringLiteral("not a request"));
    if (request.kind != RemoteRequest::Invalid)
        answer = m_handler ? m_handler(request) : RemoteAnswer::Refused(QStringLiteral("not now"));
    // The handler may have run for a while: look the connection up afresh.
    const auto it = std::find_if(m_connections.begin(), m_connections.end(),
                                 [serial](const Connection* c) { return c->serial == serial; });
    if (it == m_connections.end())
        return; // the client went; what it asked for ran all the same
    Connection* connection = *it;
    const QByteArray text = FormatRemoteAnswer(answer);
    // A client that reads no answers (an older caller) must not stall us:
    // what does not fit now is left out.
    if (::send(connection->fd, text.constData(), static_cast<size_t>(text.size()),
               MSG_NOSIGNAL | MSG_DONTWAIT) < 0 &&
        errno != EAGAIN && errno != EWOULDBLOCK && errno != EPIPE && errno != ECONNRESET) {
        const char* why = std::strerror(errno);
        qCDebug(lcApp, "an answer on %s was not sent: %s", qUtf8Printable(m_path), why);
    }
    if (--connection->pending == 0 && !connection->reading)
        Drop(connection);
}

void CommandServer::StopReading(Connection* connection) {
    connection->reading = false;
    connection->notifier->setEnabled(false);
    connection->deadline->stop();
    if (connection->pending == 0)
        Drop(connection);
}

void CommandServer::Drop(Connection* connection) {
    std::erase(m_connections, connection);
    // Disabled at once so the descriptor, closed now, is never watched again.
    connection->notifier->setEnabled(false);
    connection->notifier->deleteLater();
    connection->deadline->stop();
    connection->deadline->deleteLater();
    ::close(connection->fd);
    delete connection;
    UpdateAccepting();
}

} // namespace pavix
