#pragma once
// The line protocol other programs use to reach the running copy:
// "command <id>", "overlay-letter <C>", "overlay-command <N>", one per line.
#include <QByteArray>
#include <QString>

namespace pavix {

struct RemoteRequest {
    enum Kind { Invalid, Command, OverlayLetter, OverlayCommand };
    Kind kind = Invalid;
    int value = 0; // command id (1..65535), letter (printable ASCII) or number (0..65535)
    bool operator==(const RemoteRequest&) const = default;
};

// One line without its line ending; anything malformed is Invalid.
RemoteRequest ParseRemoteLine(const QByteArray& line);
QByteArray FormatRemoteLine(const RemoteRequest& request);

// Longest line the server accepts; a longer one drops the connection.
constexpr int kMaxRemoteLine = 64;

// Where the running copy listens.
QString RemoteSocketPath();

// Sends one request to the running copy; false when none answers.
bool SendRemoteRequest(const RemoteRequest& request, QString* error = nullptr);

} // namespace pavix
