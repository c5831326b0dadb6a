#pragma once
// One QApplication for the whole test program, config.ini helpers, and the
// log lines of one category.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

namespace apptest {

inline QApplication& App() {
    static int argc = 1;
    static char name[] = "app_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        auto* a = new QApplication(argc, argv);
        a->setQuitOnLastWindowClosed(false);
        return a;
    }();
    return *app;
}

// Runs the event loop for ms milliseconds (timers, queued calls, sockets).
inline void PumpFor(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

inline void WriteFile(const QString& path, const QByteArray& text) {
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(text);
}

inline QByteArray ReadFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// What the given category logs (at the levels its rules let through) while
// an object of this class lives; other categories go on as before.
class LogCapture {
  public:
    using Line = std::pair<QtMsgType, QString>;
    explicit LogCapture(const char* category) {
        std::lock_guard lock(Mutex());
        Category() = category;
        Store().clear();
        Previous() = qInstallMessageHandler(&Handle);
    }
    ~LogCapture() { qInstallMessageHandler(Previous()); }
    static std::vector<Line> Lines() {
        std::lock_guard lock(Mutex());
        return Store();
    }

  private:
    static void Handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        {
            std::lock_guard lock(Mutex());
            if (context.category && Category() == context.category) {
                Store().push_back({type, text});
                return;
            }
        }
        Previous()(type, context, text);
    }
    static std::mutex& Mutex() {
        static std::mutex mutex;
        return mutex;
    }
    static std::vector<Line>& Store() {
        static std::vector<Line> lines;
        return lines;
    }
    static std::string_view& Category() {
        static std::string_view category;
        return category;
    }
    static QtMessageHandler& Previous() {
        static QtMessageHandler previous = nullptr;
        return previous;
    }
};

} // namespace apptest
