/*
 * A shared and exclusive lock built from counters under one mutex, with one condition variable for
 * both kinds of waiter.
 */
#include "devicelib/TransferGate.h"

void TransferGate::EnterShared() {
    std::unique_lock<std::mutex> lock(m_lock);
    m_cv.wait(lock, [this] { return !m_bExclusive && m_nWaitingExclusive == 0; });
    ++m_nShared;
}

void TransferGate::LeaveShared() {
    std::lock_guard<std::mutex> lock(m_lock);
    if (--m_nShared == 0)
        m_cv.notify_all();
}

void TransferGate::EnterExclusive() {
    std::unique_lock<std::mutex> lock(m_lock);
    // Counted before waiting, as this is what makes EnterShared hold newcomers back.
    ++m_nWaitingExclusive;
    m_cv.wait(lock, [this] { return !m_bExclusive && m_nShared == 0; });
    --m_nWaitingExclusive;
    m_bExclusive = true;
}

void TransferGate::LeaveExclusive() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_bExclusive = false;
    m_cv.notify_all();
}
