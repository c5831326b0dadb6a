#include "app/RemoteCommand.h"

#include "app/CTrayMenu.h"
#include "overlay/IOverlay.h"
#include "platform/RuntimePath.h"

#include <QElapsedTimer>
#include <QLocalSocket>

#include <algorithm>

#include <sys/socket.h>
#include <unistd.h>

namespace pavix {
namespace {

// How long a client waits for the running copy to run its request.
constexpr int kAnswerWaitMs = 10000;

// A plain decimal number in [lo, hi]: digits only, no sign, no blanks.
bool ParseNumber(const QByteArray& text, int lo, int hi, int& out) {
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
    if (space <= 0 || line.size() > kMaxRemoteLine)
        return {};
    const QByteArray verb = line.left(space);
    const QByteArray arg = line.mid(space + 1);
    RemoteRequest r;
    if (verb == "command" && ParseNumber(arg, 1, 0xFFFF, r.value)) {
        r.kind = RemoteRequest::Command;
    } else if (verb == "overlay-command" && ParseNumber(arg, 0, 0xFFFF, r.value)) {
        r.kind = RemoteRequest::OverlayCommand;
    } else if (verb == "overlay-letter" && arg.size() == 1 && arg[0] > ' ' && arg[0] < 0x7F) {
        r.kind = RemoteRequest::OverlayLetter;
        r.value = arg[0];
    } else if (verb == "save-pages" && arg.startsWith('/') &&
               std::none_of(arg.begin(), arg.end(),
                            [](char c) { return static_cast<unsigned char>(c) < 0x20; })) {
        // The client made the path absolute: the running copy's folder is not its.
        r.kind = RemoteRequest::SavePages;
        r.path = QString::fromUtf8(arg);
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
    case RemoteRequest::SavePages:
        return "save-pages " + request.path.toUtf8() + '\n';
    default:
        return {};
    }
}

QString RemoteSocketPath() {
    return RuntimePath(QString::fromLatin1(kHiddenWindowTitle));
}

bool IsOverlayNumber(int number) {
    return (number >= overlay::OVERLAY_WHITEBOARD &&
            number <= overlay::OVERLAY_PARAMETER_SETTING) ||
           number == overlay::OVERLAY_LIVE_INK || number == overlay::OVERLAY_LIVE_INK_STATE ||
           number == overlay::OVERLAY_LASER;
}

QByteArray FormatRemoteAnswer(const RemoteAnswer& answer) {
    if (answer.taken)
        return "ok\n";
    // One printable line, whatever the reason holds.
    QByteArray why = answer.why.toUtf8().left(kMaxRemoteAnswer);
    for (char& c : why)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = ' ';
    return "refused " + why + '\n';
}

std::optional<RemoteAnswer> ParseRemoteAnswer(const QByteArray& line) {
    if (line == "ok")
        return RemoteAnswer::Taken();
    if (line.startsWith("refused "))
        return RemoteAnswer::Refused(QString::fromUtf8(line.mid(8)));
    return std::nullopt;
}

bool SendRemoteRequest(const RemoteRequest& request, QString* error) {
    const auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    const QByteArray line = FormatRemoteLine(request);
    if (line.isEmpty())
        return fail(QStringLiteral("invalid request"));
    // No event loop runs yet: the socket's own waits are all there is.
    QLocalSocket socket;
    socket.connectToServer(RemoteSocketPath());
    if (!socket.waitForConnected(2000))
        return fail(QStringLiteral("no running copy of pavix"));
    // In a shared /tmp the name could belong to someone else's socket.
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(static_cast<int>(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &cred,
                     &len) != 0 ||
        cred.uid != ::getuid())
        return fail(
            QStringLiteral("the socket %1 belongs to another user").arg(RemoteSocketPath()));
    socket.write(line);
    if (!socket.waitForBytesWritten(2000))
        return fail(socket.errorString());
    // The answer comes once the command has run; a busy copy may take a while.
    QElapsedTimer waited;
    waited.start();
    QByteArray answer;
    while (!answer.contains('\n') && answer.size() <= kMaxRemoteAnswer + 16) {
        const qint64 left = kAnswerWaitMs - waited.elapsed();
        if (left <= 0)
            return fail(QStringLiteral("the running copy of pavix did not answer in time"));
        if (!socket.waitForReadyRead(static_cast<int>(left)) && socket.bytesAvailable() == 0) {
            if (socket.state() != QLocalSocket::ConnectedState)
                return fail(QStringLiteral("the running copy of pavix closed the connection "
                                           "without an answer"));
            continue;
        }
        answer += socket.readAll();
    }
    socket.disconnectFromServer();
    const auto parsed = ParseRemoteAnswer(answer.left(answer.indexOf('\n')));
    if (!parsed)
        return fail(QStringLiteral("the running copy of pavix gave no answer it could read"));
    if (!parsed->taken)
        return fail(QStringLiteral("the running copy of pavix did not take the request: %1")
                        .arg(parsed->why));
    return true;
}

} // namespace pavix
