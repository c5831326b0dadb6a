#pragma once
// Shared pieces of the dialog tests: one offscreen application, a private
// session for the transceivers, a broadcaster the dialogs can register with,
// and waits that keep the test's own events flowing.
#include "devicelib/CKeloTransceiver.h"
#include "devicelib/ITessaroTarget.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace dlgtest {

inline QApplication& App() {
    static int argc = 1;
    static char name[] = "pointer_dialogs_tests";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never destroyed: tearing Qt down from an exit handler is not safe.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// Spins the test's event loop until pred holds; false after the timeout.
template <class Pred> bool WaitUntil(Pred pred, int timeoutMs = 5000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!pred()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Its own runtime folder, so the queue names and broadcaster mark meet no
// other test running at the same time.
class PrivateSession {
  public:
    PrivateSession() {
        char tmpl[] = "/tmp/pointer-dialogs-XXXXXX";
        m_dir = mkdtemp(tmpl);
        chmod(m_dir.c_str(), 0700);
        if (const char* old = std::getenv("XDG_RUNTIME_DIR"))
            m_old = old, m_hadOld = true;
        setenv("XDG_RUNTIME_DIR", m_dir.c_str(), 1);
    }
    ~PrivateSession() {
        unlink((m_dir + "/tessaro-broadcaster.lock").c_str());
        rmdir(m_dir.c_str());
        if (m_hadOld)
            setenv("XDG_RUNTIME_DIR", m_old.c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
    }

  private:
    std::string m_dir, m_old;
    bool m_hadOld = false;
};

// The program's broadcaster in miniature: its window takes registrations
// straight on the queue's listener thread.
class Broadcaster : public ITessaroTarget {
  public:
    bool Create() { return transceiver.Create(this, 1) != 0; }
    bool WaitClients(std::size_t n) {
        return WaitUntil([&] { return transceiver.Clients().size() == n; });
    }
    // One tap: a few pen-down reports around (x, y), then pen-up.
    bool Tap(std::uint32_t id, int x, int y) {
        bool ok = true;
        for (int d : {-1, 0, 1})
            ok &= transceiver.SendTrackEventToAllClient(id, x + d, y - d, 1, 1) != 0;
        return ok && transceiver.SendTrackEventToAllClient(id, x, y, 0, 1) != 0;
    }

    std::intptr_t SendMessage(unsigned, std::uintptr_t wParam, std::intptr_t lParam) override {
        return transceiver.HandleBroadcasterMessage(wParam, lParam);
    }
    int PostMessage(unsigned, std::uintptr_t, std::intptr_t) override { return 0; }
    int IsWindow() const override { return 1; }
    void PumpMessages() override {}

    CKeloTransceiver transceiver;
    ~Broadcaster() override { transceiver.Cleanup(); }
};

} // namespace dlgtest
