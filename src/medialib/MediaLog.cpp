/*
 * Defines the recorder's two log categories and their default levels.
 */
#include "medialib/MediaLog.h"

Q_LOGGING_CATEGORY(lcRecorder, "pavix.recorder", QtWarningMsg)
Q_LOGGING_CATEGORY(lcRecorderVoice, "pavix", QtInfoMsg)
