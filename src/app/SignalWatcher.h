#pragma once
// Turns SIGTERM, SIGINT and SIGHUP into a Qt signal on the UI thread. The handler
// only writes a byte to a pipe; the work happens in the event loop.
#include <QObject>

class QSocketNotifier;

namespace pavix {

class SignalWatcher : public QObject {
    Q_OBJECT
  public:
    explicit SignalWatcher(QObject* parent = nullptr);
    ~SignalWatcher() override;
    bool IsActive() const { return m_notifier != nullptr; }

  signals:
    void terminationRequested(int signalNumber);

  private:
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace pavix
