// Work held back until the tool bar is on screen: it waits for the window's
// first exposure, keeps its order, and is never run from inside the call
// that queued it.
#include "ShellTestSupport.h"

#include "app/AfterFirstShow.h"

#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <vector>

using namespace pavix;

namespace {

TEST(AfterFirstShow, WorkWaitsForTheWindowOnScreenAndKeepsItsOrder) {
    shelltest::App();
    QWidget bar;
    bar.resize(54, 200);
    AfterFirstShow after;
    std::vector<int> ran;
    bool exposedWhenRun = false;
    after.Run([&] { ran.push_back(1); }); // before there is a window to wait for
    bar.show();
    after.Watch(&bar);
    after.Run([&] {
        exposedWhenRun = bar.windowHandle() && bar.windowHandle()->isExposed();
        ran.push_back(2);
    });
    EXPECT_TRUE(ran.empty()) << "ran from inside Watch or Run";
    for (int i = 0; i < 100 && ran.size() < 2; ++i)
        apptest::PumpFor(10);
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
    EXPECT_TRUE(exposedWhenRun);

    // Once released, new work still waits for a turn of the event loop.
    after.Run([&] {
        ran.push_back(3);
        after.Run([&] { ran.push_back(4); }); // queued from queued work
    });
    EXPECT_EQ(ran.size(), 2u);
    apptest::PumpFor(30);
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3, 4}));
}

TEST(AfterFirstShow, NoWindowToWaitForHoldsNothingBack) {
    shelltest::App();
    QWidget hidden;
    for (QWidget* window : {static_cast<QWidget*>(nullptr), &hidden}) {
        AfterFirstShow after;
        int ran = 0;
        after.Run([&] { ++ran; });
        after.Watch(window);
        EXPECT_TRUE(after.Released());
        EXPECT_EQ(ran, 0);
        apptest::PumpFor(20);
        EXPECT_EQ(ran, 1);
    }
}

} // namespace
