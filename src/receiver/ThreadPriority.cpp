#include "receiver/ThreadPriority.h"

#include <algorithm>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace pavix {

const char* RaiseCurrentThreadPriority() {
    // Above every ordinary thread, yet below the kernel's interrupt threads
    // (priority 50), which must run for the USB data to arrive at all.
    constexpr int kRealTimePriority = 10;
    sched_param param{};
    param.sched_priority = std::min(kRealTimePriority, sched_get_priority_max(SCHED_FIFO));
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0)
        return "real-time";
    // Without privileges RLIMIT_RTPRIO may still grant some real-time priority.
    rlimit limit{};
    if (getrlimit(RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur > 0) {
        param.sched_priority = int(std::min<rlim_t>(limit.rlim_cur, rlim_t(param.sched_priority)));
        if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0)
            return "real-time (limited)";
    }
    // Else the best nice value: RLIMIT_NICE allows 20 - limit, and a thread can
    // always keep its current one.
    pid_t tid = pid_t(syscall(SYS_gettid));
    int best = -20;
    if (getrlimit(RLIMIT_NICE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        best = std::max(-20, 20 - int(limit.rlim_cur));
    if (best < getpriority(PRIO_PROCESS, id_t(tid)) &&
        setpriority(PRIO_PROCESS, id_t(tid), best) == 0)
        return "raised nice";
    return "normal";
}

} // namespace pavix
