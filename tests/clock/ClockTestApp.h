#pragma once
// One offscreen application for the clock's widget tests.
#include <QApplication>

namespace clocktest {

inline QApplication& App() {
    static int argc = 1;
    static char name[] = "clock_tests";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(argc, argv);
    return app;
}

} // namespace clocktest
