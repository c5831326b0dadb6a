#pragma once
// The hidden window's numbered timers as the receiver link uses them: a timer
// repeats every period until it is stopped; starting a running id restarts it.
namespace pavix {

enum LinkTimer : int {
    kTimerCommandAnswer = 1, // 3000 ms after each successful send
    kTimerChannelChange = 2, // 11000 ms channel-change time-out
    kTimerBoardPoll = 3,     // 45 ms touch-frame request poll
    kTimerTrackExpiry = 4,   // 15 ms touch-frame history expiry
};

class ITimerHost {
  public:
    virtual ~ITimerHost() = default;
    virtual void SetTimer(int id, unsigned periodMs) = 0;
    // May be called from the reading thread (the dispatcher stops timers).
    virtual void KillTimer(int id) = 0;
};

} // namespace pavix
