/*
 * Pairs a jthread with a future that becomes ready when the body returns, which allows the timed
 * wait a jthread lacks. Join and Abandon both drop the future, and without one Finished answers
 * true.
 */
#include "medialib/OwnedThread.h"

#include "medialib/MediaLog.h"

#include <system_error>

bool OwnedThread::Start(std::function<void(std::stop_token)> body) {
    Join();
    std::promise<void> finished;
    std::shared_future<void> done = finished.get_future().share();
    try {
        m_thread = std::jthread(
            [body = std::move(body), finished = std::move(finished)](std::stop_token stop) mutable {
                body(stop);
                finished.set_value();
            });
    } catch (const std::system_error& e) {
        qCWarning(lcRecorder, "starting a thread: the system refused it (%s)", e.what());
        return false;
    }
    // Set only once the thread exists, so after a refused start Finished is true.
    m_done = std::move(done);
    return true;
}

bool OwnedThread::Finished() const {
    return !m_done.valid() || m_done.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// This does not request a stop: a body that runs until told to end needs RequestStop first.
void OwnedThread::Join() {
    if (m_thread.joinable() && m_thread.get_id() == std::this_thread::get_id()) {
        // Joining would never return; the owner is going from its own thread.
        qCWarning(lcRecorder, "bug: a thread was asked to join itself; it is left to end alone");
        Abandon();
        return;
    }
    if (m_thread.joinable())
        m_thread.join();
    m_done = {};
}

bool OwnedThread::JoinFor(std::chrono::milliseconds limit) {
    if (!m_thread.joinable())
        return true;
    // On a timeout nothing changes, so the owner can wait again or call Abandon.
    if (m_done.valid() && m_done.wait_for(limit) != std::future_status::ready)
        return false;
    Join(); // the body has returned: only the thread's own exit is left
    return true;
}

void OwnedThread::Abandon() {
    if (m_thread.joinable())
        m_thread.detach();
    m_done = {};
}
