#pragma once
// Listens for requests from other programs of the same user on the hidden
// window's socket and hands each valid one to the controller. Malformed
// lines are ignored; an over-long line drops its connection.
#include "app/RemoteCommand.h"

#include <QObject>

#include <functional>

class QLocalServer;
class QLocalSocket;

namespace pavix {

class CommandServer : public QObject {
    Q_OBJECT
  public:
    using Handler = std::function<void(const RemoteRequest&)>;

    explicit CommandServer(Handler handler, QObject* parent = nullptr);
    ~CommandServer() override;

    // Replaces a stale socket left by a copy that died; call only while
    // holding the single-instance lock.
    bool Listen(const QString& path = RemoteSocketPath());
    QString Path() const;

  private:
    void OnNewConnection();
    void OnReadyRead(QLocalSocket* socket);

    Handler m_handler;
    QLocalServer* m_server;
};

} // namespace pavix
