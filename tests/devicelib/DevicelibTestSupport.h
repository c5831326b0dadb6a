#pragma once
// Shared pieces of the device library tests: a private session per test,
// targets that stand in for windows, and helper processes.
#include "devicelib/ITessaroTarget.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace devtest {

// Gives the test its own XDG_RUNTIME_DIR, so its queue names and broadcaster
// mark meet no other test running at the same time.
class PrivateSession {
  public:
    PrivateSession();
    ~PrivateSession();
    const std::string& Dir() const { return m_dir; }

  private:
    std::string m_dir;
    std::string m_old;
    bool m_hadOld = false;
};

// Handles every message at once on the calling (listener) thread.
class DirectTarget : public ITessaroTarget {
  public:
    using Handler = std::function<void(unsigned, const std::uint8_t*, std::uint32_t)>;
    explicit DirectTarget(Handler handler = {}) : m_handler(std::move(handler)) {}

    std::intptr_t SendMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) override;
    int PostMessage(unsigned, std::uintptr_t, std::intptr_t) override { return 0; }
    int IsWindow() const override { return 1; }
    void PumpMessages() override {}

    // Copies of the messages received so far.
    std::vector<std::vector<std::uint8_t>> Messages() const;
    // Waits until at least count messages arrived; false after the timeout.
    bool WaitFor(std::size_t count, int timeoutMs = 5000) const;
    void SetHandler(Handler handler);

  private:
    mutable std::mutex m_lock;
    mutable std::condition_variable m_cv;
    std::vector<std::vector<std::uint8_t>> m_messages;
    Handler m_handler;
};

// A window owned by one thread: sends from other threads queue up and block
// until the owner pumps.
class OwnerThreadTarget : public ITessaroTarget {
  public:
    OwnerThreadTarget();
    std::intptr_t SendMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) override;
    int PostMessage(unsigned, std::uintptr_t, std::intptr_t) override { return 0; }
    int IsWindow() const override { return 1; }
    void PumpMessages() override;

    std::atomic<int> handled{0};
    std::atomic<int> sendsWaiting{0};

  private:
    std::thread::id m_owner;
    std::mutex m_lock;
    std::condition_variable m_cv;
    std::deque<std::function<void()>> m_pending;
};

// Holds a listener inside a delivery until Open() is called, so later
// messages stay in their slots: its reader is frozen as a stopped process's.
class Latch {
  public:
    void Wait() {
        std::unique_lock<std::mutex> lock(m_lock);
        ++m_waiting;
        m_cv.wait(lock, [this] { return m_open; });
    }
    void Open() {
        std::lock_guard<std::mutex> lock(m_lock);
        m_open = true;
        m_cv.notify_all();
    }
    // How many waits have begun.
    int Waits() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_waiting;
    }

  private:
    std::mutex m_lock;
    std::condition_variable m_cv;
    bool m_open = false;
    int m_waiting = 0;
};

// A helper process (devicelib_peer) talking one line at a time over a pipe.
class Peer {
  public:
    explicit Peer(const std::vector<std::string>& args) : Peer(DEVICELIB_PEER, args) {}
    Peer(const std::string& exe, const std::vector<std::string>& args);
    ~Peer();
    // The next line the peer prints, without its newline; empty on EOF/timeout.
    std::string ReadLine(int timeoutMs = 10000);
    void Kill();
    void Signal(int sig);
    // Waits for the exit; returns the exit status, or -1 when killed.
    int Wait();
    // As Wait, but gives up after timeoutMs with kStillRunning.
    static constexpr int kStillRunning = -2;
    int WaitFor(int timeoutMs);
    pid_t Pid() const { return m_pid; }

  private:
    pid_t m_pid = -1;
    int m_out = -1;
    std::string m_buffer;
};

template <class Pred> bool WaitUntil(Pred pred, int timeoutMs = 5000) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace devtest
