#pragma once
// Raises the calling thread as far as this user may: real-time (SCHED_FIFO)
// when allowed, else the lowest nice value the limits permit. Never fails the
// caller; returns a short description of what it got.
namespace pavix {

const char* RaiseCurrentThreadPriority();

} // namespace pavix
