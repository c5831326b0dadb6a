#pragma once
// Lets any number of transfers run side by side while open, close and reset
// wait for them to finish and keep new ones out meanwhile (waiting exclusive
// users go first, so a busy reading loop cannot starve a close).
#include <condition_variable>
#include <mutex>

class TransferGate {
  public:
    void EnterShared();
    void LeaveShared();
    void EnterExclusive();
    void LeaveExclusive();

  private:
    std::mutex m_lock;
    std::condition_variable m_cv;
    int m_nShared = 0;
    int m_nWaitingExclusive = 0;
    bool m_bExclusive = false;
};
