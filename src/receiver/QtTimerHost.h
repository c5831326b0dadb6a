#pragma once
// Numbered timers over QObject timers, expiring on the thread that owns the
// object (the UI thread). Calls from other threads are queued to it.
#include "receiver/ITimerHost.h"

#include <QObject>

#include <functional>
#include <map>

namespace pavix {

class QtTimerHost final : public QObject, public ITimerHost {
  public:
    explicit QtTimerHost(std::function<void(int)> onTimer, QObject* parent = nullptr);

    void SetTimer(int id, unsigned periodMs) override;
    void KillTimer(int id) override;
    bool IsRunning(int id) const { return m_timers.count(id) != 0; }

  protected:
    void timerEvent(QTimerEvent* event) override;

  private:
    void SetNow(int id, unsigned periodMs);
    void KillNow(int id);

    std::function<void(int)> m_onTimer;
    std::map<int, int> m_timers; // our id -> QObject timer id
};

} // namespace pavix
