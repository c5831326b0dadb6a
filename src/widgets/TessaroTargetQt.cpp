/*
 * Carries messages from other threads to a handler on the thread that owns the object. On that
 * thread SendMessage calls the handler directly; elsewhere it queues a call and sleeps on
 * m_waitDone until the handler has answered, PumpMessages has raised m_nRelease or Retire has
 * cleared m_bAlive. The sender and its queued call share one PendingSend under m_waitLock, so a
 * call that starts after its sender gave up returns without running the handler.
 */
#include "widgets/TessaroTargetQt.h"

#include <QThread>

#include <chrono>
#include <memory>
#include <thread>

namespace pavix {

namespace {
// One blocked send: answered by the owner, or given up by its sender.
struct PendingSend {
    bool done = false;
    bool abandoned = false;
    std::intptr_t result = 0;
};
} // namespace

TessaroTargetQt::TessaroTargetQt(Handler handler, QObject* parent)
    : QObject(parent), m_handler(std::move(handler)) {}

TessaroTargetQt::~TessaroTargetQt() {
    Retire();
    // A released sender may still be on its way out of SendMessage.
    while (m_nWaiting.load() > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

bool TessaroTargetQt::OnOwnerThread() const {
    return QThread::currentThread() == thread();
}

std::intptr_t TessaroTargetQt::SendMessage(unsigned msg, std::uintptr_t wParam,
                                           std::intptr_t lParam) {
    if (!m_bAlive.load() || !m_handler)
        return 0;
    if (OnOwnerThread())
        return m_handler(msg, wParam, lParam);

    m_nWaiting.fetch_add(1);
    auto pending = std::make_shared<PendingSend>();
    unsigned release = 0;
    {
        // Taken before the call is queued: a PumpMessages from here on changes the count and frees
        // this sender, while earlier ones don't.
        std::lock_guard lock(m_waitLock);
        release = m_nRelease;
    }
    // The message's bytes belong to the queue until we return, so the
    // handler runs only while this sender still waits for it.
    QMetaObject::invokeMethod(
        this,
        [this, pending, msg, wParam, lParam] {
            {
                std::lock_guard lock(m_waitLock);
                if (pending->abandoned || !m_bAlive.load())
                    return;
            }
            // Run with m_waitLock free, since a handler that calls PumpMessages or Retire takes
            // the same lock on this thread.
            const std::intptr_t result = m_handler(msg, wParam, lParam);
            std::lock_guard lock(m_waitLock);
            pending->result = result;
            pending->done = true;
            m_waitDone.notify_all();
        },
        Qt::QueuedConnection);
    std::intptr_t result = 0;
    {
        std::unique_lock lock(m_waitLock);
        m_waitDone.wait(lock,
                        [&] { return pending->done || !m_bAlive.load() || m_nRelease != release; });
        if (pending->done)
            result = pending->result;
        else
            pending->abandoned = true;
    }
    m_nWaiting.fetch_sub(1);
    return result;
}

int TessaroTargetQt::PostMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) {
    if (!m_bAlive.load() || !m_handler)
        return 0;
    return QMetaObject::invokeMethod(
               this,
               [this, msg, wParam, lParam] {
                   if (m_bAlive.load())
                       m_handler(msg, wParam, lParam);
               },
               Qt::QueuedConnection)
               ? 1
               : 0;
}

void TessaroTargetQt::PumpMessages() {
    if (!OnOwnerThread())
        return;
    std::lock_guard lock(m_waitLock);
    ++m_nRelease;
    m_waitDone.notify_all();
}

void TessaroTargetQt::Retire() {
    std::lock_guard lock(m_waitLock);
    // Cleared under the lock: a sender that has just tested the flag holds m_waitLock until it
    // sleeps, so it can't miss the notify.
    m_bAlive = 0;
    m_waitDone.notify_all();
}

} // namespace pavix
