#pragma once
// The recorder's log: warnings are on by default, debug lines come through
// QT_LOGGING_RULES="pavix.recorder.debug=true". Messages say what failed,
// with what, and whose fault it is: "the system refused ..." for what the
// machine turned down, "bug: ..." for a broken invariant of our own.
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcRecorder)
// pavix: what the user must read on standard error beside the box that says
// it (no portal, consent refused); the library keeps its own handle on the
// program's voice because it does not link the platform layer.
Q_DECLARE_LOGGING_CATEGORY(lcRecorderVoice)
