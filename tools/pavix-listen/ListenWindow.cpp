/*
 * Passes messages from other threads to the handler on the thread that built the window. Senders
 * queue under m_lock and wake the owner; SendMessage then blocks until its message is handled,
 * while PostMessage returns at once.
 */
#include "ListenWindow.h"

#include <chrono>

ListenWindow::ListenWindow(Handler handler)
    : m_handler(std::move(handler)), m_owner(std::this_thread::get_id()) {}

std::intptr_t ListenWindow::SendMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) {
    // The owner calls the handler directly, since waiting for its own pump would deadlock.
    if (std::this_thread::get_id() == m_owner) {
        m_handler(msg, wParam, lParam);
        return 0;
    }
    bool done = false;
    std::unique_lock<std::mutex> lock(m_lock);
    // The flag is on this stack, valid because the wait below outlasts its use.
    m_pending.push_back({msg, wParam, lParam, &done});
    m_arrived.notify_all();
    m_handled.wait(lock, [&] { return done; });
    return 0;
}

int ListenWindow::PostMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_pending.push_back({msg, wParam, lParam, nullptr});
    m_arrived.notify_all();
    return 1;
}

void ListenWindow::PumpMessages() {
    if (std::this_thread::get_id() != m_owner)
        return;
    std::unique_lock<std::mutex> lock(m_lock);
    while (!m_pending.empty()) {
        Pending p = m_pending.front();
        m_pending.pop_front();
        // Unlocked so the handler can itself send or post.
        lock.unlock();
        m_handler(p.msg, p.wParam, p.lParam);
        lock.lock();
        if (p.done) {
            *p.done = true;
            m_handled.notify_all();
        }
    }
}

void ListenWindow::WaitAndPump(int timeoutMs) {
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_arrived.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [this] { return !m_pending.empty(); });
    }
    PumpMessages();
}
