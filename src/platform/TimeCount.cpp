/*
 * Moves a time by one second, carrying 0:59:59 up to 1:00:00 or borrowing 1:00:00 down to 0:59:59
 * as the mode tells.
 */
#include "platform/TimeCount.h"

namespace pavix {

void TimeCount::Step() {
    if (CountsUp()) {
        if (seconds <= 58) {
            ++seconds;
        } else if (minutes > 58) {
            seconds = 0;
            minutes = 0;
            ++hours;
        } else {
            seconds = 0;
            ++minutes;
        }
        return;
    }
    if (seconds > 0) {
        --seconds;
    } else if (minutes > 0) {
        seconds = 59;
        --minutes;
    } else if (hours <= 0) {
        // Clears all three fields, so negative ones end at zero too.
        hours = minutes = seconds = 0;
    } else {
        seconds = 59;
        minutes = 59;
        --hours;
    }
}

} // namespace pavix
