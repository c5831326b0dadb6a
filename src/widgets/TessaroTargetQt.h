#pragma once
// The device library's target over a Qt object of the UI thread: sends from
// the queue's listener block until the UI thread handled them, posts are
// queued, and a closing queue's waits keep the UI thread's events flowing.
#include "devicelib/ITessaroTarget.h"

#include <QObject>

#include <atomic>
#include <functional>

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
    void PumpMessages() override;

    // Deliveries after this are dropped (the owner is going away).
    void Retire() { m_bAlive = 0; }

  private:
    bool OnOwnerThread() const;

    Handler m_handler;
    std::atomic<int> m_bAlive{1};
};

} // namespace pavix
