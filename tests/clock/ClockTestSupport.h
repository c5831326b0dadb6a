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
    // Never destroyed: tearing Qt down from an exit handler crashes after QTest's input devices.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// A member that makes sure the application exists before the members after it.
struct AppGuard {
    AppGuard() { App(); }
};

} // namespace clocktest
