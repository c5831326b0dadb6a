#pragma once
// The line protocol other programs use to reach the running copy:
// "command <id>", "overlay-letter <C>", "overlay-command <N>" and
// "save-pages <absolute path>", one per line.
#include <QByteArray>
#include <QString>

#include <optional>

namespace pavix {

struct RemoteRequest {
    enum Kind { Invalid, Command, OverlayLetter, OverlayCommand, SavePages };
    RemoteRequest() = default;
    RemoteRequest(Kind k, int v, QString p = {}) : kind(k), value(v), path(std::move(p)) {}
    Kind kind = Invalid;
    int value = 0; // command id (1..65535), letter (printable ASCII) or number (0..65535)
    QString path;  // SavePages: where the PDF goes, an absolute path
    bool operator==(const RemoteRequest&) const = default;
};

// One line without its line ending; anything malformed is Invalid.
RemoteRequest ParseRemoteLine(const QByteArray& line);
QByteArray FormatRemoteLine(const RemoteRequest& request);

// Longest line the server accepts (a path of the system's longest); a
// longer one drops the connection.
constexpr int kMaxRemoteLine = 4200;
// Longest reason an answer carries.
constexpr int kMaxRemoteAnswer = 200;

// Where the running copy listens.
QString RemoteSocketPath();

// The overlay's numbered commands, 1 (whiteboard) to 13.
bool IsOverlayNumber(int number);

// The running copy answers every line, in order, once it has run it:
// "ok", or "refused <why>" when it did not take it.
struct RemoteAnswer {
    bool taken = false;
    QString why; // when refused
    static RemoteAnswer Taken() { return {true, {}}; }
    static RemoteAnswer Refused(const QString& why) { return {false, why}; }
    bool operator==(const RemoteAnswer&) const = default;
};
QByteArray FormatRemoteAnswer(const RemoteAnswer& answer);
// One answer line without its line ending; nothing when it is none.
std::optional<RemoteAnswer> ParseRemoteAnswer(const QByteArray& line);

// Hands one request to the running copy and waits for its answer: true when
// it took the request; otherwise error (if given) says why.
bool SendRemoteRequest(const RemoteRequest& request, QString* error = nullptr);

} // namespace pavix
