#pragma once
// Shared set-up of the overlay tests: an application, a hand-driven clock,
// a recording injector and an overlay over a work area of a chosen size
// whose "screen" is a picture the test paints.
#include "overlay/CDlgTeach.h"
#include "platform/Tick.h"
#include "support/FakeOverlayHost.h"
#include "support/RecordingInjector.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

namespace pavix::overlay::test {

inline QApplication& App() {
    static int argc = 1;
    static char name[] = "overlay_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// Real-time wait with the event loop running (timers, deferred hides).
inline void Pump(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

inline QRgb Rgb(const QImage& image, int x, int y) {
    return image.pixel(x, y) & 0x00FFFFFFu;
}

class OverlayFixture : public ::testing::Test {
  protected:
    // The screen is painted, Exit and the save dialog's names are recorded,
    // and the save dialog is cancelled until a test names a path.
    OverlayFixture() { m_host.savePath = QString(); }
    void Build(int w, int h) {
        App();
        m_overlay = std::make_unique<CDlgTeach>(QRect(0, 0, w, h));
        m_overlay->SetHost(m_host);
        m_overlay->Create();
    }
    void SetUp() override { Build(1000, 750); }

    CDlgTeach& O() { return *m_overlay; }
    // A command at a user's pace: entering screen mode has settled before the next.
    bool Command(int id) {
        const bool handled = O().OnCommand(id);
        O().FinishScreenMode();
        return handled;
    }
    // A mouse stroke through points, one move per 10 ms.
    void Stroke(std::initializer_list<QPoint> points, int msPerMove = 10) {
        auto it = points.begin();
        O().OnLButtonDown(*it);
        for (; it != points.end(); ++it) {
            m_clock.Advance(msPerMove);
            O().OnMouseMove(*it);
        }
        O().OnLButtonUp(*(points.end() - 1));
    }

    TestClock m_clock{100000};
    RecordingInjector m_injector;
    pavix::test::FakeOverlayHost m_host; // outlives the overlay
    std::unique_ptr<CDlgTeach> m_overlay;
};

} // namespace pavix::overlay::test
