/*
 * Defines the pointer code's logging category with warnings as its threshold.
 */
#include "pointer/PointerLog.h"

Q_LOGGING_CATEGORY(lcPointer, "pavix.pointer", QtWarningMsg)
