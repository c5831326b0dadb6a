/*
 * Defines the clock's shared logging category, with debug and info output off by default.
 */
#include "clock/ClockLog.h"

Q_LOGGING_CATEGORY(lcClock, "pavix.clock", QtWarningMsg)
