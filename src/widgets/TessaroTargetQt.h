#pragma once
// The device library's target over a Qt object of the UI thread: sends from
// the queue's listener block until the UI thread has handled them, posts are
// queued. Nothing here runs the UI thread's events: a closing queue's waits
// release the blocked senders instead, and their messages are dropped.
#include "devicelib/ITessaroTarget.h"

#include <QObject>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace pavix {

class TessaroTargetQt final : public QObject, public ITessaroTarget {
  public:
    using Handler = std::function<std::intptr_t(unsigned, std::uintptr_t, std::intptr_t)>;

    // handler runs on the thread that owns this object.
    explicit TessaroTargetQt(Handler handler, QObject* parent = nullptr);
    ~TessaroTargetQt() override;

    std::intptr_t SendMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) override;
    int PostMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) override;
    int IsWindow() const override { return m_bAlive.load(); }
    // On the owner's thread: lets every blocked sender go without an answer
    // (a closing queue waits for its listener, which may be one of them).
    void PumpMessages() override;

    // Deliveries after this are dropped (the owner is going away).
    void Retire();

  private:
    bool OnOwnerThread() const;

    Handler m_handler;
    std::atomic<int> m_bAlive{1};
    std::mutex m_waitLock;
    std::condition_variable m_waitDone;
    unsigned m_nRelease = 0;        // bumped to let blocked senders go; under m_waitLock
    std::atomic<int> m_nWaiting{0}; // senders inside SendMessage
};

} // namespace pavix
