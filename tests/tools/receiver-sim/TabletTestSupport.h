#pragma once
// One QApplication for the whole test program, and a wait that lets the event
// loop run until a condition holds (tests only).
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <functional>

namespace tablet::test {

inline void EnsureApp() {
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "pavix_tablet_tests";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

inline bool WaitFor(const std::function<bool()>& done, int timeoutMs = 5000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

} // namespace tablet::test
