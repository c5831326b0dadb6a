// The adapters that carry calls between the reading or listener threads and
// the UI thread: nothing runs off the UI thread, a blocked send gets through
// while the UI thread waits, and a missing overlay is just that.
#include "AppTestSupport.h"
#include "app/OverlayOps.h"
#include "overlay/CDlgTeach.h"
#include "overlay/OverlayDefs.h"
#include "support/FakeOverlayHost.h"
#include "widgets/TessaroTargetQt.h"

#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using apptest::PumpFor;

TEST(TessaroTargetQt, SendFromAnotherThreadRunsOnTheOwnerAndWaitsForTheResult) {
    apptest::App();
    std::atomic<bool> onOwner{false};
    const QThread* owner = QThread::currentThread();
    pavix::TessaroTargetQt target([&](unsigned msg, std::uintptr_t w, std::intptr_t l) {
        onOwner = QThread::currentThread() == owner;
        return static_cast<std::intptr_t>(msg + w + l);
    });
    std::atomic<std::intptr_t> result{0};
    std::atomic<bool> done{false};
    std::thread listener([&] {
        result = target.SendMessage(100, 20, 3);
        done = true;
    });
    // The send waits until the owner's event loop handles it.
    QElapsedTimer t;
    t.start();
    while (!done && t.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    listener.join();
    EXPECT_TRUE(done);
    EXPECT_TRUE(onOwner);
    EXPECT_EQ(result.load(), 123);
}

TEST(TessaroTargetQt, AClosingQueueReleasesBlockedSendersWithoutRunningEvents) {
    apptest::App();
    int handled = 0, otherEvents = 0;
    pavix::TessaroTargetQt target([&](unsigned, std::uintptr_t, std::intptr_t) {
        ++handled;
        return std::intptr_t{7};
    });
    // Something else waiting in the event loop: it must not run inside the close.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&] { ++otherEvents; }, Qt::QueuedConnection);
    std::atomic<std::intptr_t> result{-1};
    std::thread listener([&] { result = target.SendMessage(1, 0, 0); });
    // What a closing queue does while it waits for its listener.
    QElapsedTimer t;
    t.start();
    while (result.load() == -1 && t.elapsed() < 5000) {
        target.PumpMessages();
        QThread::msleep(1);
    }
    listener.join();
    EXPECT_EQ(result.load(), 0); // let go without an answer
    EXPECT_EQ(otherEvents, 0);
    PumpFor(50); // the abandoned message is dropped, never handled late
    EXPECT_EQ(handled, 0);
    EXPECT_EQ(otherEvents, 1);
    // The target still takes later messages.
    std::thread again([&] { result = target.SendMessage(1, 0, 0); });
    t.restart();
    while (result.load() != 7 && t.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    again.join();
    EXPECT_EQ(result.load(), 7);
}

TEST(TessaroTargetQt, RetiredTargetTakesNothing) {
    apptest::App();
    int calls = 0;
    pavix::TessaroTargetQt target([&](unsigned, std::uintptr_t, std::intptr_t) {
        ++calls;
        return std::intptr_t{1};
    });
    EXPECT_EQ(target.PostMessage(1, 0, 0), 1);
    target.Retire(); // the post already queued is dropped too
    EXPECT_EQ(target.IsWindow(), 0);
    EXPECT_EQ(target.PostMessage(1, 0, 0), 0);
    std::thread other([&] { EXPECT_EQ(target.SendMessage(1, 0, 0), 0); });
    other.join();
    PumpFor(50);
    EXPECT_EQ(calls, 0);
}

TEST(OverlayOps, WithoutAnOverlayActsAsAMissingOne) {
    apptest::App();
    std::atomic<pavix::overlay::CDlgTeach*> none{nullptr};
    pavix::OverlayOps ops(none);
    std::thread reading([&] {
        EXPECT_FALSE(ops.IsActive());
        EXPECT_FALSE(ops.IsInitialised());
        ops.ToggleActive();
        ops.OnHotKeyCode(24);
        ops.ClearDrawing();
        ops.ArmTaskSwitch(26);
        ops.ShowMessage(QStringLiteral("title"), QStringLiteral("text"), QString(), 100);
        ops.OnOverlayCommand(3);
        EXPECT_FALSE(ops.IsActive()); // a toggle of nothing turns nothing on
    });
    reading.join();
    PumpFor(50); // the queued calls find no overlay and do nothing
    EXPECT_FALSE(ops.IsActive());
    EXPECT_FALSE(ops.IsInitialised());
}

TEST(OverlayOps, ReadingThreadCallsRunLaterOnTheUiThread) {
    apptest::App();
    pavix::test::FakeOverlayHost host;
    host.screenColour = Qt::darkCyan;
    pavix::overlay::CDlgTeach dlg(QRect(0, 0, 320, 240));
    dlg.SetHost(host);
    dlg.Create();
    std::atomic<pavix::overlay::CDlgTeach*> current{&dlg};
    pavix::OverlayOps ops(current);

    std::thread reading([&] {
        EXPECT_TRUE(ops.IsInitialised());
        ops.ToggleActive();
        // Queued, not run here (the window is the UI thread's), yet the
        // reading thread already sees the state it asked for.
        EXPECT_TRUE(ops.IsActive());
    });
    reading.join();
    EXPECT_FALSE(dlg.IsActive());
    PumpFor(400);
    EXPECT_TRUE(dlg.IsActive());
    EXPECT_EQ(dlg.Mode(), pavix::overlay::MODE_SCREEN);

    // The hot strip's numbered command: 1 is the whiteboard.
    std::thread strip([&] { ops.OnOverlayCommand(1); });
    strip.join();
    PumpFor(100);
    EXPECT_EQ(dlg.Mode(), pavix::overlay::MODE_WHITEBOARD);

    // A call queued just before the overlay goes finds none and does nothing.
    std::thread late([&] { ops.ToggleActive(); });
    late.join();
    current = nullptr;
    PumpFor(50);
    EXPECT_EQ(dlg.Mode(), pavix::overlay::MODE_WHITEBOARD);
}

} // namespace
