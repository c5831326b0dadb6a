#include "clock/ClockWindow.h"

#include "clock/CDlgTimer.h"

#include <QCoreApplication>

namespace pavix::clock {
namespace {

// Not a static object: the window must go before the application, never from an exit handler.
CDlgTimer* g_pWindow = nullptr;

} // namespace

void ToggleClockWindow(const ClockSettings& settings) {
    if (!g_pWindow) {
        g_pWindow = new CDlgTimer(settings);
        // Destruction saves the settings, so it happens while Qt is still up.
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, g_pWindow,
                         [] { DestroyClockWindow(); });
    }
    g_pWindow->ToggleClockWindow();
}

CDlgTimer* ExistingClockWindow() {
    return g_pWindow;
}

void DestroyClockWindow() {
    delete g_pWindow;
    g_pWindow = nullptr;
}

} // namespace pavix::clock
