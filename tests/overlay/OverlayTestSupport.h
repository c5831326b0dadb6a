#pragma once
// Shared set-up of the overlay tests: an application, a hand-driven clock,
// a recording injector and an overlay over a work area of a chosen size
// whose "screen" is a picture the test paints.
#include "overlay/CDlgTeach.h"
#include "platform/Tick.h"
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

// Screen content for screen mode: mid grey with a dark square at the origin.
inline QImage ScreenPicture(const QSize& size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(100, 100, 100));
    return image;
}

class OverlayFixture : public ::testing::Test {
  protected:
    void Build(int w, int h) {
        App();
        m_overlay = std::make_unique<CDlgTeach>(QRect(0, 0, w, h));
        OverlayHooks hooks;
        hooks.grabScreen = [this](const QRect& r) {
            ++m_grabs;
            return m_screen.isNull() ? ScreenPicture(r.size()) : m_screen;
        };
        hooks.controllerCommand = [this](int id) { m_controllerCommands.push_back(id); };
        hooks.hideTool = [this] { return m_hideTool; };
        hooks.askSavePath = [this](const QString& name) {
            m_askedNames.push_back(name);
            return m_savePath;
        };
        m_overlay->SetHooks(std::move(hooks));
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
    std::unique_ptr<CDlgTeach> m_overlay;
    QImage m_screen;
    int m_grabs = 0;
    bool m_hideTool = false;
    QString m_savePath;
    std::vector<int> m_controllerCommands;
    std::vector<QString> m_askedNames;
};

} // namespace pavix::overlay::test
