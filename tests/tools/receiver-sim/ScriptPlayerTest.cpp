/*
 * Plays short scripts through a real event loop and records what reaches the sink. One test checks
 * order and earliest times, the other that a stop made from inside the sink takes effect at once
 * and leaves the last step readable.
 */
#include "ScriptPlayer.h"
#include "TabletTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace tablet;

// Each command is its own due time as text, so 30 becomes "30" and the sink's record tells which
// step ran.
std::vector<ScriptStep> Steps(std::initializer_list<int> times) {
    std::vector<ScriptStep> steps;
    for (int t : times) {
        ScriptStep s;
        s.atMs = t;
        s.command = std::to_string(t);
        steps.push_back(s);
    }
    return steps;
}

TEST(ScriptPlayer, PlaysEveryStepInOrderAndNeverEarly) {
    test::EnsureApp();
    ScriptPlayer player;
    bool finished = false;
    QObject::connect(&player, &ScriptPlayer::Finished, [&] { finished = true; });
    QElapsedTimer clock;
    std::vector<std::pair<std::string, qint64>> played;
    clock.start();
    player.Start(Steps({0, 0, 30, 60}),
                 [&](const ScriptStep& s) { played.emplace_back(s.command, clock.elapsed()); });
    ASSERT_TRUE(test::WaitFor([&] { return finished; }));
    ASSERT_EQ(played.size(), 4u);
    const char* want[] = {"0", "0", "30", "60"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(played[i].first, want[i]);
        // Only the lower bound is checked, since timers may fire late on a busy machine.
        EXPECT_GE(played[i].second, std::stoi(want[i]));
    }
    EXPECT_FALSE(player.Running());
}

TEST(ScriptPlayer, StopFromTheSinkEndsItAndKeepsTheLastStep) {
    test::EnsureApp();
    ScriptPlayer player;
    bool finished = false;
    QObject::connect(&player, &ScriptPlayer::Finished, [&] { finished = true; });
    int sent = 0;
    player.Start(Steps({0, 10, 20, 30}), [&](const ScriptStep&) {
        if (++sent == 2)
            player.Stop();
    });
    // The condition never holds, so this just runs the loop well past the last step at 30 ms.
    test::WaitFor([&] { return false; }, 80);
    EXPECT_EQ(sent, 2);
    EXPECT_FALSE(finished);
    EXPECT_FALSE(player.Running());
    ASSERT_NE(player.LastSent(), nullptr);
    EXPECT_EQ(player.LastSent()->command, "10");
}

} // namespace
