#pragma once
// The recording tests' application, made once for the whole program.
#include <QApplication>

inline void EnsureApp() {
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "recording_tests";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }
}
