#pragma once
// The window a queue delivers to. The library has no windows of its own; the
// program implements this over its toolkit, tests over a plain thread.
// A target must outlive the queue or transceiver that delivers to it.
#include <cstdint>

class ITessaroTarget {
  public:
    virtual ~ITessaroTarget() = default;

    // Runs the message on the owner's thread and blocks the caller until it
    // has been handled; returns the handler's result.
    virtual std::intptr_t SendMessage(unsigned msg, std::uintptr_t wParam,
                                      std::intptr_t lParam) = 0;

    // Queues the message for the owner's thread; nonzero when queued.
    virtual int PostMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) = 0;

    // Nonzero while the target still exists and can take messages.
    virtual int IsWindow() const = 0;

    // Called again and again by a closing queue while it waits for its
    // listener. On the owner's thread it must handle pending messages (a
    // listener may be blocked in SendMessage to us); elsewhere it may return.
    virtual void PumpMessages() = 0;
};
