/*
 * Feeds synthetic pen reports to a CTouchPad and checks the cursor placements and the mouse and
 * key records that come out. The fixture calibrates one pad, tests drive it through Down, Touch or
 * OnPenReport, and a test clock supplies the time, so tap and hold lengths are exact.
 * RecordingInjector collects the output and is cleared between steps, so an assertion sees just
 * the records of the step before it. Loops that reuse the pad first advance the clock by 5 s,
 * since a recent click could turn the next tap into a double click.
 */
#include "PointerTestSupport.h"

#include "platform/Tick.h"
#include "pointer/CTouchPad.h"
#include "pointer/PointerScreen.h"
#include "support/RecordingInjector.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace pavix {
namespace {
using namespace pavix::test;

constexpr std::uint32_t kId = 0x80001234;

// Level tablet: x 1000..9000, y 1000..7000.
constexpr std::int32_t kLevelX[4] = {1000, 9000, 1024, 1024};
// Expected positions follow from these limits: y 4000 is (4000 - 1000) / 6000 = 0.5 of the height,
// which gives 32768 in absolute units and pixel 384 of 768. The last two values matter for the hot
// strip right of x 9000: when they are equal, as in FlatRightEdgeGivesNoHotKey, a touch there
// yields no key.
constexpr std::int32_t kLevelY[4] = {1000, 7000, 7000, 1000};

class TouchPadTest : public TouchFixture<CTouchPad> {
  protected:
    TouchPadTest() : TouchFixture(kId, 100000) {
        SetPointerScreenSize(1024, 768);
        pad.SetCalibration(kId, kLevelX, kLevelY);
    }

    // An alias for the base fixture's pointer. As a default member initialiser it is bound before
    // the constructor body runs, which is why the body can already calibrate through it.
    CTouchPad& pad = pointer;
};

TEST_F(TouchPadTest, IgnoresOtherDevicesAndUncalibrated) {
    EXPECT_EQ(pad.OnPenReport(kId + 1, 5000, 4000, 0, 0, 8), 0);
    CTouchPad fresh;
    // Id 0 is used so that an unset device id cannot pass for a match: without a calibration the
    // report is refused whatever id it carries.
    EXPECT_EQ(fresh.OnPenReport(0, 5000, 4000, 0, 0, 8), 0);
    EXPECT_TRUE(injector.Placements().empty());
}

TEST_F(TouchPadTest, TapDurationDecidesClick) {
    struct Case {
        Tick duration;
        bool click;
    } cases[] = {{9, false}, {10, true}, {200, true}, {300, true}, {301, false}};
    // Both ends of the click range are inclusive: 10 and 300 ms click, while 9 and 301 ms do not.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.duration);
        clock.Advance(5000); // far from any earlier click
        injector.Clear();
        Touch(5000, 4000, c.duration);
        if (c.click)
            EXPECT_EQ(Buttons(injector),
                      (std::vector<MouseEvent>{{LD, 32768, 32768}, {LU, 32768, 32768}}));
        else
            EXPECT_TRUE(Buttons(injector).empty());
    }
}

TEST_F(TouchPadTest, ButtonBitsSendTheirChangesWhileOutputIsOn) {
    pad.OnPenReport(kId, 5000, 4000, 0, 0, 0x01 | 0x04);
    pad.OnPenReport(kId, 5000, 4000, 0, 0, 0x01 | 0x04); // no change: nothing sent
    // One report can change several buttons. Going from 0x01 | 0x04 to 0x02 sends left up, right
    // down and middle up, in that order and at the new position, so the order of the expected list
    // matters.
    pad.OnPenReport(kId, 9000, 7000, 0, 0, 0x02);
    pad.SetMouseOutputEnabled(0);
    // Output off sends no press, but what the pad pressed it still releases.
    pad.OnPenReport(kId, 9000, 7000, 0, 0, 0x04);
    // The middle press was suppressed while output was off, so clearing its bit must not produce a
    // middle up. This report therefore adds nothing to the list.
    pad.OnPenReport(kId, 9000, 7000, 0, 0, 0);
    const std::uint32_t A = MOUSEEVENTF_ABSOLUTE;
    EXPECT_EQ(Buttons(injector),
              (std::vector<MouseEvent>{{MOUSEEVENTF_LEFTDOWN | A, 32768, 32768},
                                       {MOUSEEVENTF_MIDDLEDOWN | A, 32768, 32768},
                                       {MOUSEEVENTF_LEFTUP | A, 65535, 65535},
                                       {MOUSEEVENTF_RIGHTDOWN | A, 65535, 65535},
                                       {MOUSEEVENTF_MIDDLEUP | A, 65535, 65535},
                                       {MOUSEEVENTF_RIGHTUP | A, 65535, 65535}}));
}

// A reset (new calibration, receiver gone) or the end of the program must
// not leave a button down in the X server: what a drag, a button bit or a
// tablet key pressed goes up once, and a finished click leaves nothing.
TEST_F(TouchPadTest, ResetAndDestructionReleaseWhatIsHeld) {
    struct Case {
        const char* what;
        // Each press runs on a newly calibrated pad and leaves it in the state to be released. The
        // tablet key case ignores its argument because SendMouseButton is static: the held button
        // is not tied to one pad, yet resetting or destroying a pad still lets it go.
        std::function<void(CTouchPad&)> press;
        std::vector<std::uint32_t> released;
    } cases[] = {
        {"drag",
         [](CTouchPad& p) {
             p.SetMouseOutputEnabled(0);
             p.OnPenReport(kId, 3000, 4000, 0, 0, 8);
             // The second report is needed: with output off the first one only starts the touch,
             // and the left button is pressed by the next one, even with no time passed.
             p.OnPenReport(kId, 3000, 4000, 0, 0, 8);
         },
         {LU}},
        {"button bits",
         [](CTouchPad& p) { p.OnPenReport(kId, 5000, 4000, 0, 0, 0x02 | 0x04 | 8); },
         {RU, MOUSEEVENTF_MIDDLEUP | MOUSEEVENTF_ABSOLUTE}},
        {"tablet key", [](CTouchPad&) { CTouchPad::SendMouseButton(2, 0); }, {RU}},
        {"click",
         [this](CTouchPad& p) {
             p.OnPenReport(kId, 5000, 4000, 0, 0, 8);
             clock.Advance(100);
             p.OnPenReport(kId, 5000, 4000, 0, 0, 0);
         },
         {}},
    };
    for (const Case& c : cases) {
        for (bool destroy : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (destroy ? ", destroyed" : ", reset"));
            auto p = std::make_unique<CTouchPad>();
            p->SetCalibration(kId, kLevelX, kLevelY);
            c.press(*p);
            // Drops the records of the press itself, so that what follows holds only the releases.
            injector.Clear();
            if (destroy)
                p.reset();
            else
                p->Reset();
            EXPECT_EQ(ButtonFlags(injector), c.released);
            injector.Clear();
            if (p)
                p->Reset(); // released already: nothing more goes up
            EXPECT_TRUE(Buttons(injector).empty());
        }
    }
}

TEST_F(TouchPadTest, CursorFollowsThePen) {
    Down(5000, 4000);
    Down(9000, 7000);
    // The right and bottom limits map to 1024 and 768, one past the last pixel, so the pad does
    // not clamp the placement to 1023 and 767.
    EXPECT_EQ(injector.Placements(), (std::vector<CursorPoint>{{512, 384}, {1024, 768}}));
}

TEST_F(TouchPadTest, SecondTapTimingGivesDoubleOrSingle) {
    struct Case {
        Tick gap;   // between the two pen-ups
        int clicks; // left downs sent by the second tap
    } cases[] = {{400, 2}, {200, 1}, {1000, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gap);
        clock.Advance(5000);
        Touch(5000, 4000, 100);
        injector.Clear();
        // The gap is counted from pen-up to pen-up and the second touch itself takes 100 ms, so
        // only the rest is waited here: for 400 that is 300 ms. A gap below 100 would make the
        // subtraction go wrong.
        clock.Advance(c.gap - 100);
        Touch(5200, 4100, 100); // a little off: the double reuses the first position
        const auto b = Buttons(injector);
        ASSERT_EQ(b.size(), static_cast<size_t>(2 * c.clicks));
        if (c.clicks == 2) {
            // The second touch alone would map to about 34406, 33860. Seeing 32768 for both axes
            // proves that the double click was sent at the first tap's position.
            EXPECT_EQ(b[0], (MouseEvent{LD, 32768, 32768}));
        }
    }
}

TEST_F(TouchPadTest, LongStillPressGivesOneRightClick) {
    struct Case {
        Tick hold;
        int rightClicks;
    } cases[] = {{2400, 0}, {2600, 1}, {4000, 1}};
    // The right click falls due somewhere between 2400 and 2600 ms, and holding on to 4000 ms must
    // not repeat it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hold);
        clock.Advance(5000);
        injector.Clear();
        Touch(5000, 4000, c.hold);
        int downs = 0;
        for (const MouseEvent& e : Buttons(injector))
            downs += e.flags == RD;
        EXPECT_EQ(downs, c.rightClicks);
    }
    pad.SetSimulateRight(false);
    clock.Advance(5000);
    injector.Clear();
    Touch(5000, 4000, 2600);
    EXPECT_TRUE(Buttons(injector).empty());
}

TEST_F(TouchPadTest, MovesOnlyAfterDistanceOrTime) {
    // 8 px per report is about 500 abs units: still, until 300 ms have passed.
    Touch(3000, 4000, 280, 60);
    EXPECT_EQ(CountMoves(injector), 0);
    clock.Advance(5000);
    Touch(3000, 4000, 400, 60);
    EXPECT_GT(CountMoves(injector), 0);
    injector.Clear();
    clock.Advance(5000);
    Down(3000, 4000);
    Down(3300, 4000); // 38 px: more than 1000 abs units at once
    // No time passes between the two reports, so distance alone triggers this move: 300 of 8000
    // units is about 2457 absolute units.
    EXPECT_EQ(CountMoves(injector), 1);
}

TEST_F(TouchPadTest, HotStripNumbersRunTopToBottom) {
    struct Case {
        int y;
        int key;
    } cases[] = {{1000, 1}, {2500, 4}, {6999, 13}};
    // The x of 9500 lies beyond the right limit of 9000, which makes the touch a key press instead
    // of a click. The numbers fit thirteen equal bands of about 461 units: y 2500 is 1500 below
    // the top, 1500 / 461 is 3.25, hence key 4.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.y);
        clock.Advance(5000);
        injector.Clear();
        Touch(9500, c.y, 100);
        EXPECT_TRUE(pad.HotKeyPending());
        EXPECT_EQ(pad.PendingHotKey(), c.key);
        EXPECT_TRUE(Buttons(injector).empty());
        // The pending key stays set until someone clears it, so without this the next case could
        // pass on the previous key.
        pad.ClearPendingHotKey();
    }
}

TEST_F(TouchPadTest, FlatRightEdgeGivesNoHotKey) {
    const std::int32_t X[4] = {1000, 9000, 1024, 1024};
    const std::int32_t Y[4] = {1000, 7000, 3000, 3000};
    pad.SetCalibration(kId, X, Y);
    Touch(9500, 2500, 100);
    EXPECT_FALSE(pad.HotKeyPending());
    EXPECT_TRUE(Buttons(injector).empty());
}

TEST_F(TouchPadTest, OutputOffDragsWithLeftButton) {
    pad.SetMouseOutputEnabled(0);
    Down(3000, 4000);
    EXPECT_TRUE(Buttons(injector).empty());
    Down(3000, 4000);
    clock.Advance(400);
    Down(4000, 4000);
    // Left down at the cursor (relative record, no absolute flag), then a move.
    const auto b = Buttons(injector);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0].flags, static_cast<std::uint32_t>(MOUSEEVENTF_LEFTDOWN));
    EXPECT_EQ(CountMoves(injector), 1);
    // Clearing the flag releases the button on the next report.
    pad.SetMouseOutputEnabled(1);
    Down(4000, 4000);
    EXPECT_EQ(ButtonFlags(injector).back(), static_cast<std::uint32_t>(MOUSEEVENTF_LEFTUP));
}

TEST(TouchPadInput, HelpersSendRecordsTwoMsApart) {
    TestClock clock(5000);
    RecordingInjector injector;
    injector.SetCursorPos(300, 200);
    CTouchPad::SendKeyChord(VK_MENU, VK_F4);
    CTouchPad::SendMouseButton(2, 2);
    CTouchPad::SendMouseButton(1, 0);
    CTouchPad::SendRelativeMove(-5, 7);
    const auto r = injector.Records();
    // Eight records: four for the chord, two for the right click (second argument 2), one for the
    // middle press (0) and one for the move.
    ASSERT_EQ(r.size(), 8u);
    // The chord's keys go up in the order they went down, not in reverse.
    const std::uint16_t keys[] = {VK_MENU, VK_F4, VK_MENU, VK_F4};
    const std::uint32_t keyFlags[] = {0, 0, KEYEVENTF_KEYUP, KEYEVENTF_KEYUP};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(r[i].type, InputKind::Keyboard);
        EXPECT_EQ(r[i].ki.wVk, keys[i]);
        EXPECT_EQ(r[i].ki.dwFlags, keyFlags[i]);
        EXPECT_EQ(r[i].ki.time, 5000u + 2 * i);
    }
    EXPECT_EQ(r[4].mi.dwFlags, static_cast<std::uint32_t>(MOUSEEVENTF_RIGHTDOWN));
    EXPECT_EQ(r[5].mi.dwFlags, static_cast<std::uint32_t>(MOUSEEVENTF_RIGHTUP));
    EXPECT_EQ(r[4].mi.dx, 300);
    EXPECT_EQ(r[4].mi.dy, 200);
    EXPECT_EQ(r[6].mi.dwFlags, static_cast<std::uint32_t>(MOUSEEVENTF_MIDDLEDOWN));
    EXPECT_EQ(r[7].mi.dwFlags, static_cast<std::uint32_t>(MOUSEEVENTF_MOVE));
    EXPECT_EQ(r[7].mi.dx, -5);
    EXPECT_EQ(r[7].mi.dy, 7);
    CTouchPad::SendMouseButton(1, 1); // no key button stays held for later tests
}

} // namespace
} // namespace pavix
