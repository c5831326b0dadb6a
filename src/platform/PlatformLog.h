#pragma once
// The platform layer's log, and the program's own voice on standard error.
#include <QLoggingCategory>

// pavix.platform: what the system refused us (X display, XTest, uinput,
// udev, files). Warnings show by default; debug through QT_LOGGING_RULES.
Q_DECLARE_LOGGING_CATEGORY(lcPlatform)
// pavix: what the user who started us from a terminal must read ("pavix:
// cannot start: ..."), beside the box that says it on the desktop.
Q_DECLARE_LOGGING_CATEGORY(lcPavix)
