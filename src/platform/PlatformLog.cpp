/*
 * Defines the two log categories with their default lowest levels.
 */
#include "platform/PlatformLog.h"

Q_LOGGING_CATEGORY(lcPlatform, "pavix.platform", QtWarningMsg)
Q_LOGGING_CATEGORY(lcPavix, "pavix", QtInfoMsg)
