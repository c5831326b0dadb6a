/*
 * Maps the caller's timer numbers onto QObject timers and hands each expiry back to one callback
 * under the caller's number. Requests from another thread are queued, so m_timers changes on the
 * owning thread only.
 */
#include "receiver/QtTimerHost.h"

#include <QThread>
#include <QTimerEvent>

namespace pavix {

QtTimerHost::QtTimerHost(std::function<void(int)> onTimer, QObject* parent)
    : QObject(parent), m_onTimer(std::move(onTimer)) {}

void QtTimerHost::SetTimer(int id, unsigned periodMs) {
    if (QThread::currentThread() == thread())
        SetNow(id, periodMs);
    else
        QMetaObject::invokeMethod(
            this, [this, id, periodMs] { SetNow(id, periodMs); }, Qt::QueuedConnection);
}

void QtTimerHost::KillTimer(int id) {
    if (QThread::currentThread() == thread())
        KillNow(id);
    else
        QMetaObject::invokeMethod(
            this, [this, id] { KillNow(id); }, Qt::QueuedConnection);
}

void QtTimerHost::SetNow(int id, unsigned periodMs) {
    // Without this, restarting a running id would overwrite its entry and leave the old QObject
    // timer running with nothing to stop it by.
    KillNow(id);
    int timer = startTimer(int(periodMs), Qt::PreciseTimer);
    if (timer != 0)
        m_timers[id] = timer;
}

void QtTimerHost::KillNow(int id) {
    auto it = m_timers.find(id);
    if (it == m_timers.end())
        return;
    killTimer(it->second);
    m_timers.erase(it);
}

void QtTimerHost::timerEvent(QTimerEvent* event) {
    for (const auto& [id, timer] : m_timers) {
        if (timer == event->timerId()) {
            int ours = id; // the handler may change m_timers
            if (m_onTimer)
                m_onTimer(ours);
            // Return at once: the handler may have erased the entry this loop stands on.
            return;
        }
    }
}

} // namespace pavix
