#pragma once
// pavix.pointer: pen to pointer, and the calibration and channel dialogs.
// Warnings show by default; nothing is said per pen sample unless debug is
// asked for through QT_LOGGING_RULES.
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcPointer)
