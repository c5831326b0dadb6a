// Threads their owner joins: a stop reaches the body, a join may be bounded,
// and an abandoned thread goes on with what is its own.
#include "medialib/OwnedThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

using namespace std::chrono_literals;

TEST(OwnedThread, StopsJoinsWithinALimitAndCanBeLeft) {
    OwnedThread t;
    EXPECT_TRUE(t.JoinFor(0ms)); // nothing started: nothing to wait for

    // A body that waits for the test: the bounded join gives up, a later one succeeds.
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    ASSERT_TRUE(t.Start([opened](std::stop_token) { opened.wait(); }));
    EXPECT_FALSE(t.JoinFor(50ms));
    EXPECT_TRUE(t.Running());
    EXPECT_FALSE(t.Finished());
    gate.set_value();
    EXPECT_TRUE(t.JoinFor(10s));
    EXPECT_FALSE(t.Running());

    // The stop token is the body's.
    ASSERT_TRUE(t.Start([](std::stop_token stop) {
        while (!stop.stop_requested())
            std::this_thread::sleep_for(1ms);
    }));
    t.RequestStop();
    EXPECT_TRUE(t.JoinFor(10s));

    // Left to itself, the body still has everything it holds.
    std::promise<void> late;
    std::shared_future<void> lateOpened = late.get_future().share();
    auto counter = std::make_shared<std::atomic<int>>(0);
    ASSERT_TRUE(t.Start([lateOpened, counter](std::stop_token) {
        lateOpened.wait();
        ++*counter;
    }));
    EXPECT_FALSE(t.JoinFor(10ms));
    t.Abandon();
    EXPECT_FALSE(t.Running());
    late.set_value();
    for (int i = 0; i < 2000 && counter->load() == 0; ++i)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(counter->load(), 1);
}
