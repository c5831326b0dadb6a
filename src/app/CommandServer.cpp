#include "app/CommandServer.h"

#include <QLocalServer>
#include <QLocalSocket>

#include <sys/socket.h>
#include <unistd.h>

namespace pavix {
namespace {

// The socket file is owner-only already; the peer check keeps it so even
// if the file's mode were loosened.
bool PeerIsThisUser(QLocalSocket* socket) {
    ucred cred{};
    socklen_t len = sizeof cred;
    const auto fd = static_cast<int>(socket->socketDescriptor());
    return fd >= 0 && ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 &&
           cred.uid == ::getuid();
}

} // namespace

CommandServer::CommandServer(Handler handler, QObject* parent)
    : QObject(parent), m_handler(std::move(handler)), m_server(new QLocalServer(this)) {
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &CommandServer::OnNewConnection);
}

CommandServer::~CommandServer() {
    m_server->close();
}

bool CommandServer::Listen(const QString& path) {
    QLocalServer::removeServer(path);
    return m_server->listen(path);
}

QString CommandServer::Path() const {
    return m_server->fullServerName();
}

void CommandServer::OnNewConnection() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!PeerIsThisUser(socket)) {
            socket->abort();
            continue;
        }
        socket->setReadBufferSize(4 * kMaxRemoteLine);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { OnReadyRead(socket); });
        if (socket->bytesAvailable())
            OnReadyRead(socket);
    }
}

void CommandServer::OnReadyRead(QLocalSocket* socket) {
    while (socket->canReadLine()) {
        QByteArray line = socket->readLine(kMaxRemoteLine + 2);
        if (!line.endsWith('\n')) {
            socket->abort(); // a line longer than any request
            return;
        }
        line.chop(1);
        if (line.endsWith('\r'))
            line.chop(1);
        const RemoteRequest request = ParseRemoteLine(line);
        // Run from the event loop, as a posted message would: a request may
        // open nested loops in which this socket goes away.
        if (request.kind != RemoteRequest::Invalid && m_handler)
            QMetaObject::invokeMethod(
                this,
                [this, request] {
                    if (m_handler)
                        m_handler(request);
                },
                Qt::QueuedConnection);
    }
    if (socket->bytesAvailable() > kMaxRemoteLine + 1)
        socket->abort();
}

} // namespace pavix
