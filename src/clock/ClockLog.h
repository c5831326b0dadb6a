#pragma once
// pavix.clock: the clock window and its X11 peers. Warnings show by default;
// debug through QT_LOGGING_RULES.
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcClock)
