#pragma once
// The recorder's log: warnings are on by default, debug lines come through
// QT_LOGGING_RULES="pavix.recorder.debug=true". Messages say what failed,
// with what, and whose fault it is: "the system refused ..." for what the
// machine turned down, "bug: ..." for a broken invariant of our own.
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcRecorder)
