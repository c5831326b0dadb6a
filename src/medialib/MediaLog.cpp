#include "medialib/MediaLog.h"

Q_LOGGING_CATEGORY(lcRecorder, "pavix.recorder", QtWarningMsg)
