#pragma once
// The client's "window": messages sent from the queue's listener wait in a
// list until the main thread pumps them, as they would for a real window.
#include "devicelib/ITessaroTarget.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class ListenWindow : public ITessaroTarget {
  public:
    using Handler = std::function<void(unsigned, std::uintptr_t, std::intptr_t)>;
    explicit ListenWindow(Handler handler);

    std::intptr_t SendMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) override;
    int PostMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) override;
    int IsWindow() const override { return 1; }
    void PumpMessages() override;

    // Waits up to timeoutMs for work, then handles what has arrived.
    void WaitAndPump(int timeoutMs);

  private:
    struct Pending {
        unsigned msg;
        std::uintptr_t wParam;
        std::intptr_t lParam;
        bool* done; // null for posted messages
    };
    Handler m_handler;
    std::thread::id m_owner;
    std::mutex m_lock;
    std::condition_variable m_arrived;
    std::condition_variable m_handled;
    std::deque<Pending> m_pending;
};
