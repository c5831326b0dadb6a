/*
 * Defines the receiver's log category with warnings as its default threshold.
 */
#include "receiver/ReceiverLog.h"

Q_LOGGING_CATEGORY(lcReceiver, "pavix.receiver", QtWarningMsg)
