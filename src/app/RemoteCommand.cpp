/*
 * Carries requests from a command-line client to the running copy as text lines over a Unix
 * socket, and answers back the same way. Both ends share the format functions, which add the line
 * ending, and the parse functions, which expect it removed. SendRemoteRequest is the client's
 * whole run: format, connect, check the peer's user, send, wait for one answer line. It keeps no
 * state between calls, and each failure ends as false with a reason.
 */
#include "app/RemoteCommand.h"

#include "app/CTrayMenu.h"
#include "overlay/IOverlay.h"
#include "platform/RuntimePath.h"

#include <QDeadlineTimer>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace pavix {
namespace {

// How long a client waits for the running copy to run its request, and
// for a busy copy to take the connection and the line.
constexpr int kAnswerWaitMs = 10000;
// SendRemoteRequest divides this into whole seconds, so a value below 1000 would give 0, which
// SO_SNDTIMEO takes as no time-out at all.
constexpr int kSendWaitMs = 2000;

// A descriptor closed on every way out.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0)
            ::close(fd);
    }
};

// A plain decimal number in [lo, hi]: digits only, no sign, no blanks.
bool ParseNumber(const QByteArray& text, int lo, int hi, int& out) {
    // Five digits hold the largest bound in use, 65535, and keep the sum below far from overflow:
    // at most 99999. Leading zeros pass, so "007" is 7.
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
    // Split at the first space only, so a path may hold more of them, while "command" with two
    // spaces and a 5 leaves " 5" and fails in ParseNumber.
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

// An Invalid request gives an empty array, which SendRemoteRequest takes as its sign to stop.
// Ranges are not checked here but in ParseRemoteLine.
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

// ParseRemoteLine lets any number up to 65535 through, so whether it names an overlay command is
// this separate question.
bool IsOverlayNumber(int number) {
    return (number >= overlay::OVERLAY_WHITEBOARD &&
            number <= overlay::OVERLAY_PARAMETER_SETTING) ||
           number == overlay::OVERLAY_LIVE_INK || number == overlay::OVERLAY_LIVE_INK_STATE ||
           number == overlay::OVERLAY_LASER ||
           (number >= overlay::OVERLAY_LINE && number <= overlay::OVERLAY_TEXT);
}

QByteArray FormatRemoteAnswer(const RemoteAnswer& answer) {
    if (answer.taken)
        return "ok\n";
    // One printable line, whatever the reason holds.
    QByteArray why = answer.why.toUtf8().left(kMaxRemoteAnswer);
    // A line break left in the reason would end the answer early, since the client reads only to
    // the first one.
    for (char& c : why)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = ' ';
    return "refused " + why + '\n';
}

std::optional<RemoteAnswer> ParseRemoteAnswer(const QByteArray& line) {
    if (line == "ok")
        return RemoteAnswer::Taken();
    // The prefix is 8 characters long: "refused busy" leaves "busy". With nothing after the blank
    // it is still a refusal, with an empty reason.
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
    const auto systemError = [] { return QString::fromLocal8Bit(std::strerror(errno)); };
    const QByteArray path = QFile::encodeName(RemoteSocketPath());
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The >= leaves room for the closing zero byte, which comes from addr being zeroed, as the
    // memcpy below copies none.
    if (path.isEmpty() || static_cast<size_t>(path.size()) >= sizeof addr.sun_path)
        return fail(QStringLiteral("no running copy of pavix"));
    std::memcpy(addr.sun_path, path.constData(), static_cast<size_t>(path.size()));

    // A plain socket: the command line then needs nothing of Qt but its core.
    // Blocking, with the send time-out bounding the connect and the write.
    Descriptor socket{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    if (socket.fd < 0)
        return fail(systemError());
    const timeval sendWait{kSendWaitMs / 1000, 0};
    ::setsockopt(socket.fd, SOL_SOCKET, SO_SNDTIMEO, &sendWait, sizeof sendWait);
    if (::connect(socket.fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
        return fail(QStringLiteral("no running copy of pavix"));
    // In a shared /tmp the name could belong to someone else's socket.
    ucred cred{};
    socklen_t len = sizeof cred;
    // Asked before anything is sent, so a socket of another user's process gets nothing of the
    // request.
    if (::getsockopt(socket.fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 ||
        cred.uid != ::getuid())
        return fail(
            QStringLiteral("the socket %1 belongs to another user").arg(RemoteSocketPath()));
    for (qsizetype sent = 0; sent < line.size();) {
        // May take only part of the line, so the loop goes on from sent. MSG_NOSIGNAL makes a
        // closed peer an EPIPE error instead of a SIGPIPE that would by default end the process.
        const ssize_t n = ::send(socket.fd, line.constData() + sent,
                                 static_cast<size_t>(line.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return fail(systemError());
        sent += n;
    }
    // The answer comes once the command has run; a busy copy may take a while.
    const QDeadlineTimer deadline(kAnswerWaitMs);
    QByteArray answer;
    // The longest answer is 8 + 200 + 1 = 209 bytes, within the 216 allowed here; reading stops
    // once more than that has come without a line ending.
    while (!answer.contains('\n') && answer.size() <= kMaxRemoteAnswer + 16) {
        pollfd readable{socket.fd, POLLIN, 0};
        // One deadline covers all rounds, so bytes trickling in do not extend it. Once it has
        // passed, remainingTime() is 0 and poll returns at once.
        const int ready = ::poll(&readable, 1, static_cast<int>(deadline.remainingTime()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0)
            return fail(QStringLiteral("the running copy of pavix did not answer in time"));
        char chunk[256];
        const ssize_t n = ready > 0 ? ::recv(socket.fd, chunk, sizeof chunk, 0) : -1;
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return fail(QStringLiteral("the running copy of pavix closed the connection "
                                       "without an answer"));
        answer.append(chunk, n);
    }
    // Without a line ending indexOf gives -1 and left an empty array, which parses as no answer.
    const auto parsed = ParseRemoteAnswer(answer.left(answer.indexOf('\n')));
    if (!parsed)
        return fail(QStringLiteral("the running copy of pavix gave no answer it could read"));
    if (!parsed->taken)
        return fail(QStringLiteral("the running copy of pavix did not take the request: %1")
                        .arg(parsed->why));
    return true;
}

} // namespace pavix
