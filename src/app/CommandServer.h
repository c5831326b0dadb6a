#pragma once
// Listens for requests from other programs of the same user on the hidden
// window's socket and hands each valid one to the controller, from the
// event loop; each line gets its answer once it has run (malformed ones are
// refused). An over-long line drops the connection; a connection has one
// period to send its lines, after which it is closed once its answers are
// out. The server outlives running out of descriptors and a socket file
// that goes away: it waits and accepts again, or listens again.
#include "app/RemoteCommand.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <vector>

#include <sys/types.h>

class QSocketNotifier;
class QTimer;

namespace pavix {

class CommandServer : public QObject {
    Q_OBJECT
  public:
    // Runs a request and says whether it was taken.
    using Handler = std::function<RemoteAnswer(const RemoteRequest&)>;

    struct Limits {
        int maxConnections = 16;        // more wait in the listen queue
        int connectionTimeoutMs = 3000; // a connection's lines must be in this soon
        int checkIntervalMs = 1000;     // how often a lost socket file is looked for
        int acceptRetryMs = 250;        // pause after accept ran out of descriptors
    };

    explicit CommandServer(Handler handler, QObject* parent = nullptr);
    CommandServer(Handler handler, const Limits& limits, QObject* parent = nullptr);
    ~CommandServer() override;

    // Replaces a stale socket left by a copy that died; call only while
    // holding the single-instance lock. When it fails (or the socket is lost
    // later) the server keeps trying to listen again.
    bool Listen(const QString& path = RemoteSocketPath());
    QString Path() const;
    bool IsListening() const { return m_listenFd >= 0; }
    // Stops listening and removes the socket file; Listen starts again.
    void Close();
    int ConnectionCount() const { return static_cast<int>(m_connections.size()); }

  private:
    struct Connection;

    bool OpenListener();
    void NoteListenFailure(const char* why);
    void CloseListener(bool removeFile);
    bool StillOurs() const;
    void Check();
    void UpdateAccepting();
    void OnAcceptable();
    void OnReadable(Connection* connection);
    bool TakeLines(Connection* connection);
    void Answer(std::uint64_t serial, const RemoteRequest& request);
    // Nothing more is read; the connection goes once its answers are out.
    void StopReading(Connection* connection);
    void Drop(Connection* connection);

    Handler m_handler;
    Limits m_limits;
    QString m_path;
    int m_listenFd = -1;
    dev_t m_dev = 0; // the socket file we made, to notice it replaced
    ino_t m_ino = 0;
    QSocketNotifier* m_acceptNotifier = nullptr;
    QTimer* m_checkTimer;
    bool m_acceptPaused = false;
    bool m_bListenFailureTold = false;
    bool m_bClosed = false;
    std::vector<Connection*> m_connections;
    std::uint64_t m_nextSerial = 0;
};

} // namespace pavix
