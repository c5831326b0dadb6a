/*
 * Turns a request into one text line and back, and delivers such a line over a local socket.
 * SendRemoteRequest formats the request first, so an invalid one fails before a connection is
 * tried; it then connects, compares the peer's user with ours and writes. Its waits block with
 * time limits, so the sender needs no event loop. Parser and formatter must agree on the verbs.
 */
#include "app/RemoteCommand.h"

#include "app/CTrayMenu.h"
#include "platform/RuntimePath.h"

#include <QLocalSocket>

#include <sys/socket.h>
#include <unistd.h>

namespace pavix {
namespace {

// A plain decimal number in [lo, hi]: digits only, no sign, no blanks.
bool ParseNumber(const QByteArray& text, int lo, int hi, int& out) {
    // Five characters at most keep value at 99999 or below, so the int cannot overflow. Leading
    // zeros count towards the limit: "00007" gives 7, "000007" is refused.
    if (text.isEmpty() || text.size() > 5)
        return false;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    if (value < lo || value > hi)
        return false;
    out = value;
    return true;
}

} // namespace

RemoteRequest ParseRemoteLine(const QByteArray& line) {
    const qsizetype space = line.indexOf(' ');
    // Refuses both a missing space (-1) and an empty verb (0).
    if (space <= 0 || line.size() > kMaxRemoteLine)
        return {};
    const QByteArray verb = line.left(space);
    // A second space stays in arg: "command  7" leaves " 7", which the digit check refuses.
    const QByteArray arg = line.mid(space + 1);
    RemoteRequest r;
    if (verb == "command" && ParseNumber(arg, 1, 0xFFFF, r.value)) {
        r.kind = RemoteRequest::Command;
    } else if (verb == "overlay-command" && ParseNumber(arg, 0, 0xFFFF, r.value)) {
        r.kind = RemoteRequest::OverlayCommand;
    } else if (verb == "overlay-letter" && arg.size() == 1 && arg[0] > ' ' && arg[0] < 0x7F) {
        r.kind = RemoteRequest::OverlayLetter;
        r.value = arg[0];
    } else {
        return {};
    }
    return r;
}

QByteArray FormatRemoteLine(const RemoteRequest& request) {
    switch (request.kind) {
    case RemoteRequest::Command:
        return "command " + QByteArray::number(request.value) + '\n';
    case RemoteRequest::OverlayLetter:
        return "overlay-letter " + QByteArray(1, static_cast<char>(request.value)) + '\n';
    case RemoteRequest::OverlayCommand:
        return "overlay-command " + QByteArray::number(request.value) + '\n';
    default:
        return {};
    }
}

QString RemoteSocketPath() {
    return RuntimePath(QString::fromLatin1(kHiddenWindowTitle));
}

bool SendRemoteRequest(const RemoteRequest& request, QString* error) {
    const QByteArray line = FormatRemoteLine(request);
    if (line.isEmpty()) {
        if (error)
            *error = QStringLiteral("invalid request");
        return false;
    }
    QLocalSocket socket;
    socket.connectToServer(RemoteSocketPath());
    if (!socket.waitForConnected(2000)) {
        if (error)
            *error = QStringLiteral("no running copy of pavix");
        return false;
    }
    // In a shared /tmp the name could belong to someone else's socket.
    ucred cred{};
    socklen_t len = sizeof cred;
    // Checked before the write, so another user's listener never receives the request; a failed
    // lookup counts as a mismatch.
    if (::getsockopt(static_cast<int>(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &cred,
                     &len) != 0 ||
        cred.uid != ::getuid()) {
        if (error)
            *error =
                QStringLiteral("the socket %1 belongs to another user").arg(RemoteSocketPath());
        return false;
    }
    socket.write(line);
    const bool written = socket.waitForBytesWritten(2000);
    socket.disconnectFromServer();
    // The disconnect may already be complete, and waiting on an unconnected socket only earns a Qt
    // warning.
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(1000);
    if (!written && error)
        *error = socket.errorString();
    return written;
}

} // namespace pavix
