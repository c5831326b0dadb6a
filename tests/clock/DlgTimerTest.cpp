// The clock window: commands, opacity, timer set-up, click pass-through and settings.
#include "ClockTestSupport.h"
#include "clock/CAnalogTimer.h"
#include "clock/CDlgTimer.h"
#include "clock/CDlgTimerSetting.h"
#include "clock/CTimerMenu.h"
#include "clock/ClockDesktop.h"
#include "clock/ClockIds.h"
#include "clock/ClockWindow.h"
#include "platform/Profile.h"
#include "support/RecordingInjector.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

using namespace pavix::clock;
using pavix::TimeCount;

namespace {

// Answers the clock's questions about other windows. windowBelow is the scripted answer to
// HasWindowAt whatever the point, while hits and closedClass record what was asked, so a test can
// also prove that nothing was asked.
class FakeDesktop : public IClockDesktop {
  public:
    bool windowBelow = true;
    int hits = 0;
    QString closedClass;
    bool HasWindowAt(QPoint, WId) override {
        ++hits;
        return windowBelow;
    }
    void CloseWindowsOfClass(const QString& windowClass, WId) override {
        closedClass = windowClass;
    }
};

// Each test gets its own settings file in a temporary folder. Windows made by Make are locals of
// the test body, so they are destroyed, and any saving they do then is done, before TearDown
// resets the profile path.
class ClockWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        clocktest::App();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no window runs without
        // the temporary settings file.
        ASSERT_TRUE(dir.isValid());
        pavix::SetProfilePathForTesting(dir.filePath("Pavix.ini"));
    }
    void TearDown() override { pavix::SetProfilePathForTesting({}); }

    std::unique_ptr<CDlgTimer> Make(ClockSettings settings = {}) {
        auto dlg = std::make_unique<CDlgTimer>(settings);
        // The window is given the fixture's own fake by address, so it must not outlive the
        // fixture.
        dlg->SetDesktop(&desktop);
        return dlg;
    }
    // Sends one Ctrl+wheel event straight to the window, which therefore need not be shown. A
    // delta of 120 is one notch, and a positive one turns away from the user.
    static void Wheel(CDlgTimer& dlg, int delta) {
        QWheelEvent ev(QPointF(200, 200), QPointF(200, 200), QPoint(), QPoint(0, delta),
                       Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&dlg, &ev);
    }
    // The default of -1 tells a key that was never written from one stored as 0.
    static int User(const char* key) {
        return pavix::GetProfileInt("User", QString::fromLatin1(key), -1);
    }

    QTemporaryDir dir;
    FakeDesktop desktop;
};

TEST_F(ClockWindow, StartsHiddenAndTogglesWithTheTimeCommand) {
    auto dlg = Make();
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(dlg->size(), QSize(500, 420));
    EXPECT_TRUE(dlg->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(dlg->windowFlags() & Qt::Tool);
    EXPECT_TRUE(dlg->windowFlags() & Qt::WindowStaysOnTopHint) << "topmost at start";
    EXPECT_TRUE(dlg->Face().IsRunning());
    dlg->ToggleClockWindow();
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_TRUE(dlg->Face().isVisible());
    dlg->ToggleClockWindow();
    EXPECT_FALSE(dlg->isVisible());
    // A missing key would read as -1, so 0 shows that the value is in the file after hiding.
    EXPECT_EQ(User("Skin"), 0) << "hiding keeps the User settings";
}

TEST_F(ClockWindow, ShapeIsTheFaceWithoutTheKey) {
    auto dlg = Make();
    dlg->ToggleClockWindow();
    dlg->Face().update();
    // qWait runs the event loop. Without it neither the paint nor the shape update queued behind
    // it would happen, and mask() would still be the old one.
    QTest::qWait(50); // the paint, then the queued shape update
    const QRegion shape = dlg->mask();
    // The window is 500 by 420, so 250,210 is its middle as well as the dial's.
    EXPECT_TRUE(shape.contains(QPoint(250, 210))) << "the dial's centre";
    EXPECT_TRUE(shape.contains(QPoint(250, 30))) << "the mark at 12";
    EXPECT_FALSE(shape.contains(QPoint(55, 15))) << "outside the dial's corner";
    EXPECT_FALSE(shape.contains(QPoint(20, 200))) << "the border around the face";

    dlg->OnCommand(ID_SKIN_FIRST + kTransparencySkin);
    // The hands cross the clear dial at some time of every minute and hour.
    dlg->Face().EnableSecondHand(0);
    // With any hand left on, the points tested below would be covered at some times of day and the
    // result would depend on the clock.
    dlg->Face().EnableMinuteHand(0);
    dlg->Face().EnableHourHand(0);
    dlg->Face().update();
    QTest::qWait(50); // the paint, then the queued shape update
    EXPECT_FALSE(dlg->mask().contains(QPoint(250, 210))) << "the desktop is read there";
    EXPECT_FALSE(dlg->mask().contains(QPoint(150, 300))) << "the clear dial";
    EXPECT_TRUE(dlg->mask().contains(QPoint(335, 210))) << "the digital box";
}

TEST_F(ClockWindow, TimeCommandCreatesOneWindowAndToggles) {
    // The window behind these free functions is shared by the whole process, so the test first
    // makes sure that none is left over and destroys its own at the end.
    ASSERT_EQ(ExistingClockWindow(), nullptr);
    ToggleClockWindow({});
    CDlgTimer* first = ExistingClockWindow();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());
    ToggleClockWindow({});
    EXPECT_EQ(ExistingClockWindow(), first);
    EXPECT_FALSE(first->isVisible());
    // Must run inside the test body: it writes the placement, and after TearDown that would no
    // longer go to the temporary file.
    DestroyClockWindow();
    EXPECT_EQ(ExistingClockWindow(), nullptr);
    EXPECT_FALSE(pavix::GetProfileString("Program", "MainWindow").isEmpty())
        << "destruction saved the placement";
}

// From 255 to 35 is a distance of 220, so thirty notches pass the limit with any step of 8 or
// more. The surplus notches check that the value stops at the limit instead of running past it or
// wrapping round.
TEST_F(ClockWindow, CtrlWheelStepsOpacityBetweenThirtyFiveAndOpaque) {
    auto dlg = Make();
    for (int i = 0; i < 30; ++i)
        Wheel(*dlg, 120); // away from the user
    EXPECT_EQ(dlg->Transparency(), 35);
    // The tolerance leaves room for an opacity kept in steps of 1/255, about 0.004.
    EXPECT_NEAR(dlg->windowOpacity(), 35 / 255.0, 0.01);
    for (int i = 0; i < 30; ++i)
        Wheel(*dlg, -120);
    EXPECT_EQ(dlg->Transparency(), 255);
    EXPECT_NEAR(dlg->windowOpacity(), 1.0, 0.001);
}

TEST_F(ClockWindow, WheelWithoutCtrlLeavesOpacityAlone) {
    auto dlg = Make();
    QWheelEvent ev(QPointF(200, 200), QPointF(200, 200), QPoint(), QPoint(0, 120), Qt::NoButton,
                   Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(dlg.get(), &ev);
    EXPECT_EQ(dlg->Transparency(), 255);
}

TEST(TimerSetting, RefusesSixtyInEitherField) {
    clocktest::App();
    CDlgTimerSetting dlg;
    EXPECT_EQ(dlg.Minutes(), 10);
    EXPECT_EQ(dlg.Seconds(), 0);
    for (QSpinBox* field : {dlg.MinutesEdit(), dlg.SecondsEdit()}) {
        // Selecting first makes the typed digits replace the old text instead of joining it. The
        // checks accept whatever the field keeps of the two digits, as long as it is not 60 or
        // more.
        field->selectAll();
        QTest::keyClicks(field, "60");
        EXPECT_LE(field->value(), 59);
        EXPECT_NE(field->text(), "60");
    }
    // Setting a value from code takes another path than typing: 60 is cut to 59 here rather than
    // refused.
    dlg.MinutesEdit()->setValue(60);
    EXPECT_EQ(dlg.MinutesEdit()->value(), 59);
    dlg.MinutesEdit()->selectAll();
    // 45 is typed and not set, so the check after accept() shows that the dialog returns what the
    // user typed.
    QTest::keyClicks(dlg.MinutesEdit(), "45");
    dlg.accept();
    EXPECT_EQ(dlg.Minutes(), 45);
}

TEST_F(ClockWindow, TimerTypeCountsDownFromTheDialogsValues) {
    auto dlg = Make();
    // The runner takes the place of showing the dialog. It fills in 5:30 and calls done before
    // returning, so the outcome is already applied when OnCommand comes back.
    dlg->SetSettingRunner([](CDlgTimerSetting& s, std::function<void(int)> done) {
        s.SetValues(5, 30);
        done(QDialog::Accepted);
    });
    dlg->OnCommand(ID_TYPE_FIRST + TYPE_TIMER);
    EXPECT_EQ(dlg->Type(), TYPE_TIMER);
    // The last value is the mode, which goes with the type: 2 for the timer, 1 for the counter and
    // 0 for the clock.
    EXPECT_EQ(dlg->Face().Count(), (TimeCount{0, 5, 30, 2}));
    EXPECT_FALSE(dlg->Face().FollowClock());
    EXPECT_TRUE(dlg->Face().IsRunning()) << "a running timer keeps running";

    dlg->SetSettingRunner(
        [](CDlgTimerSetting&, std::function<void(int)> done) { done(QDialog::Rejected); });
    // Choosing the timer type again while it is already set must run the dialog again. The earlier
    // 5:30 has to go, so a cancelled dialog does not leave the old count standing.
    dlg->OnCommand(ID_TYPE_FIRST + TYPE_TIMER);
    EXPECT_EQ(dlg->Face().Count(), (TimeCount{0, 0, 0, 2})) << "cancel gives 0:00:00";

    dlg->OnCommand(ID_TYPE_FIRST + TYPE_COUNTER);
    EXPECT_EQ(dlg->Face().Count(), (TimeCount{0, 0, 0, 1}));
    dlg->OnCommand(ID_TYPE_FIRST + TYPE_CLOCK);
    EXPECT_TRUE(dlg->Face().FollowClock());
    EXPECT_EQ(dlg->Face().Count().mode, 0);
}

TEST_F(ClockWindow, OnlySkinSixTurnsOnAutomaticContrast) {
    auto dlg = Make();
    for (int skin = 0; skin < kSkinCount; ++skin) {
        dlg->OnCommand(ID_SKIN_FIRST + skin);
        EXPECT_EQ(dlg->Skin(), skin);
        // The skin number is printed on failure, since the loop would not otherwise show which
        // skin broke the rule.
        EXPECT_EQ(dlg->Face().AutoContrast(), skin == kTransparencySkin ? 1 : 0) << skin;
        EXPECT_EQ(dlg->Face().SecondHandColor(), qRgb(220, 20, 60));
        EXPECT_EQ(dlg->Face().HourHandColor(), qRgb(0, 0, 0));
    }
    // The loop sees contrast switched off again only if some skin follows the transparent one.
    // Going back to the first skin checks it in any case.
    dlg->OnCommand(ID_SKIN_FIRST);
    EXPECT_EQ(dlg->Face().AutoContrast(), 0);
}

TEST_F(ClockWindow, MenuChecksFollowTheState) {
    auto dlg = Make();
    dlg->OnCommand(ID_STOP);
    dlg->OnCommand(ID_TYPE_FIRST + TYPE_COUNTER);
    dlg->OnCommand(ID_SKIN_FIRST + 4);
    dlg->OnCommand(ID_SHOW_MINUTE);
    EXPECT_FALSE(dlg->Face().IsRunning());
    CTimerMenu menu;
    dlg->FillMenu(menu);
    // A command missing from the menu is recorded as a failure and then reads as unchecked, so the
    // null action is not followed and the remaining checks still run.
    const auto checked = [&](int id) {
        QAction* a = menu.FindCommand(id);
        EXPECT_NE(a, nullptr) << id;
        return a && a->isChecked();
    };
    EXPECT_FALSE(checked(ID_START));
    EXPECT_TRUE(checked(ID_STOP));
    EXPECT_TRUE(checked(ID_TYPE_FIRST + TYPE_COUNTER));
    EXPECT_FALSE(checked(ID_TYPE_FIRST + TYPE_CLOCK));
    EXPECT_TRUE(checked(ID_SKIN_FIRST + 4));
    EXPECT_FALSE(checked(ID_SKIN_FIRST));
    // The check mark follows the OnTop setting, which is off by default, and not the window flag,
    // which is set from the start.
    EXPECT_FALSE(checked(ID_ON_TOP));
    EXPECT_TRUE(checked(ID_SHOW_HOUR));
    EXPECT_FALSE(checked(ID_SHOW_MINUTE));
    EXPECT_NE(menu.FindCommand(ID_EXIT), nullptr);
    QStringList submenus;
    for (QAction* a : menu.actions())
        if (a->menu())
            submenus << a->text();
    // Both titles name the current choice, so they must be built from the type and skin set above.
    EXPECT_EQ(submenus, QStringList({"Type (Counter)", "Skin (Green)"}));
    // With default settings the menu leaves this command out, although OnCommand carries it out
    // when given the id.
    EXPECT_EQ(menu.FindCommand(ID_CLOSE_OTHERS), nullptr);
}

TEST_F(ClockWindow, OnTopTogglesTheTopmostState) {
    auto dlg = Make();
    dlg->ToggleClockWindow();
    const QPoint where = dlg->pos();
    // The window starts topmost with the setting at 0. The first command therefore turns the
    // setting to 1 and leaves the flag set, and the second one clears the flag.
    dlg->OnCommand(ID_ON_TOP);
    EXPECT_EQ(dlg->OnTop(), 1);
    EXPECT_TRUE(dlg->windowFlags() & Qt::WindowStaysOnTopHint);
    dlg->OnCommand(ID_ON_TOP);
    EXPECT_FALSE(dlg->windowFlags() & Qt::WindowStaysOnTopHint);
    // Qt hides a widget when its window flags change, so the clock has to show itself again, and
    // at the same place.
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(dlg->pos(), where);
}

// Adds a recorder of injected mouse input. The tests never hand it to the window, so it has to be
// alive before the click and stay so until the records are read.
class ClickThrough : public ClockWindow {
  protected:
    // Press and release are given apart so that a test can make either a click in place or a drag.
    void Click(CDlgTimer& dlg, QPoint down, QPoint up) {
        QTest::mousePress(&dlg, Qt::LeftButton, Qt::NoModifier, down);
        QTest::mouseRelease(&dlg, Qt::LeftButton, Qt::NoModifier, up);
    }
    pavix::RecordingInjector injector;
};

TEST_F(ClickThrough, OpaqueClockKeepsTheClick) {
    auto dlg = Make();
    dlg->ToggleClockWindow();
    Click(*dlg, QPoint(250, 210), QPoint(250, 210));
    EXPECT_TRUE(injector.Records().empty());
    // At full opacity the clock does not even ask what lies below it.
    EXPECT_EQ(desktop.hits, 0);
}

TEST_F(ClickThrough, TranslucentClockPassesAClickInPlaceToTheWindowBelow) {
    ClockSettings settings;
    // Any value below 255 makes the clock translucent, and clicks pass through only then.
    settings.transparency = 200;
    auto dlg = Make(settings);
    dlg->ToggleClockWindow();
    Click(*dlg, QPoint(250, 210), QPoint(250, 210));
    const auto records = injector.Records();
    // Fatal, because the two lines below index the records.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].mi.dwFlags, pavix::MOUSEEVENTF_LEFTDOWN);
    EXPECT_EQ(records[1].mi.dwFlags, pavix::MOUSEEVENTF_LEFTUP);
    // The clock is out of the way by now, since the injected click would otherwise land on the
    // clock itself.
    EXPECT_FALSE(dlg->isVisible());
    // Twice the clock's own delay, with the event loop running so that its timer can fire.
    QTest::qWait(200);
    EXPECT_TRUE(dlg->isVisible()) << "shown again after 100 ms";
}

TEST_F(ClickThrough, DragOrEmptyDesktopPassesNothing) {
    ClockSettings settings;
    settings.transparency = 200;
    auto dlg = Make(settings);
    dlg->ToggleClockWindow();
    // One pixel of movement is enough to make a drag. The window below is still reported as
    // present here, so the movement alone must stop the click.
    Click(*dlg, QPoint(250, 210), QPoint(251, 210));
    desktop.windowBelow = false;
    Click(*dlg, QPoint(250, 210), QPoint(250, 210));
    EXPECT_TRUE(injector.Records().empty());
    EXPECT_TRUE(dlg->isVisible());
}

TEST_F(ClockWindow, AnswersTheInitBroadcastOnlyWhenStartedWithArguments) {
    EXPECT_EQ(Make()->OnDlgTimerInit(), 0);
    ClockSettings guest;
    guest.startedWithArguments = true;
    EXPECT_EQ(Make(guest)->OnDlgTimerInit(), 15759);
}

TEST_F(ClockWindow, SettingsAreWrittenOnExitAndReadBack) {
    ClockSettings settings;
    settings.onTop = 1;
    {
        auto dlg = Make(settings);
        dlg->ToggleClockWindow();
        dlg->move(123, 45);
        dlg->OnCommand(ID_SKIN_FIRST + 3);
        dlg->OnCommand(ID_SHOW_HOUR);
        dlg->OnCommand(ID_SHOW_SECOND);
        // Each command lowers the opacity by 10, so two of them take 255 to the 235 expected
        // below.
        dlg->OnCommand(ID_OPACITY_DOWN);
        dlg->OnCommand(ID_OPACITY_DOWN);
        dlg->OnCommand(ID_EXIT);
        EXPECT_FALSE(dlg->isVisible());
        EXPECT_EQ(User("OnTop"), 1);
        EXPECT_EQ(User("Transparency"), 235);
        EXPECT_EQ(User("ShowHourHand"), 0);
        EXPECT_EQ(User("ShowMinuteHand"), 1);
        EXPECT_EQ(User("ShowSecondHand"), 0);
        EXPECT_EQ(User("Skin"), 3);
        // The last four numbers are left, top, right and bottom: 123 + 500 = 623 and 45 + 420 =
        // 465.
        EXPECT_EQ(pavix::GetProfileString("Program", "MainWindow"), "0,1,123,45,623,465");
        // Exit hides the window but does not destroy it, so the same object can be shown again.
        dlg->ToggleClockWindow();
        EXPECT_TRUE(dlg->isVisible()) << "one Time command shows it again";
    }
    // The settings passed in carry none of the changes made above, so skin 3, the hidden hands and
    // the position can come only from the file.
    auto again = Make(settings);
    EXPECT_EQ(again->Skin(), 3);
    EXPECT_EQ(again->ShowHourHand(), 0);
    EXPECT_EQ(again->ShowMinuteHand(), 1);
    EXPECT_EQ(again->ShowSecondHand(), 0);
    EXPECT_FALSE(again->Face().ShowsHourHand());
    EXPECT_EQ(again->pos(), QPoint(123, 45));
}

TEST_F(ClockWindow, GuestCopyAndBadSkinLeaveStoredSettingsAlone) {
    // 9 lies outside the skin table, so it serves twice: as a bad value to read, and as a mark
    // that any write by the guest would replace.
    pavix::WriteProfileInt("User", "Skin", 9);
    ClockSettings guest;
    guest.startedWithArguments = true;
    {
        auto dlg = Make(guest);
        EXPECT_EQ(dlg->Skin(), 0) << "a skin outside the table falls back to 0";
        dlg->OnCommand(ID_SKIN_FIRST + 2);
        // The check waits for the end of this block, because destroying the window is another
        // point at which it saves.
        dlg->OnCommand(ID_EXIT);
    }
    EXPECT_EQ(User("Skin"), 9);
    EXPECT_EQ(pavix::GetProfileString("Program", "MainWindow"), "");
}

TEST_F(ClockWindow, CloseOthersAsksForeignClocksToCloseThenExits) {
    auto dlg = Make();
    dlg->ToggleClockWindow();
    dlg->OnCommand(ID_CLOSE_OTHERS);
    EXPECT_EQ(desktop.closedClass, "ZOZererIviRoved");
    EXPECT_FALSE(dlg->isVisible());

    // The two ids beside it do nothing at all: no close, no exit, no change.
    desktop.closedClass.clear();
    // Closing the others also hid this clock, so it must be shown again before the next commands
    // can prove that they do not hide it.
    dlg->ToggleClockWindow();
    ASSERT_TRUE(dlg->isVisible());
    // Gathers the state in one vector, so a single comparison per command catches a change in any
    // of it.
    auto state = [&] {
        return std::vector<int>{
            dlg->Skin(),           dlg->Type(),           dlg->OnTop(),
            dlg->Transparency(),   dlg->Stopped(),        dlg->ShowHourHand(),
            dlg->ShowMinuteHand(), dlg->ShowSecondHand(), dlg->Face().IsRunning()};
    };
    const std::vector<int> before = state();
    const QPoint where = dlg->pos();
    for (int command : {ID_UNUSED_1, ID_UNUSED_2}) {
        dlg->OnCommand(command);
        EXPECT_TRUE(dlg->isVisible()) << command;
        EXPECT_TRUE(dlg->Face().isVisible()) << command;
        EXPECT_TRUE(desktop.closedClass.isEmpty()) << command;
        EXPECT_EQ(state(), before) << command;
        EXPECT_EQ(dlg->pos(), where) << command;
    }
}

TEST_F(ClockWindow, RestoredPlacementOffEveryScreenIsBroughtBack) {
    const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
    // The third placement begins 60 pixels inside the right edge and ends 440 beyond it, so it is
    // 500 wide with most of the clock off the screen.
    const QString placements[] = {
        QStringLiteral("0,1,5000,5000,5500,5420"),     // far right and below
        QStringLiteral("0,1,-3000,-3000,-2500,-2580"), // far left and above
        QStringLiteral("0,1,%1,40,%2,460").arg(avail.right() - 60).arg(avail.right() + 440),
    };
    for (const QString& placement : placements) {
        pavix::WriteProfileString("Program", "MainWindow", placement);
        auto dlg = Make();
        // The face's geometry is relative to the window, so it is moved by the window's position
        // to get screen coordinates. Only the face has to fit; the border around it is outside the
        // shape and may hang over the edge.
        const QRect face = dlg->Face().geometry().translated(dlg->pos());
        EXPECT_TRUE(avail.contains(face))
            << placement.toStdString() << " face at " << face.x() << "," << face.y();
    }
    // A placement that fits stays where it was.
    pavix::WriteProfileString("Program", "MainWindow", "0,1,10,20,510,440");
    EXPECT_EQ(Make()->pos(), QPoint(10, 20));
}

TEST_F(ClockWindow, EscapeAndEnterDoNotCloseTheClock) {
    auto dlg = Make();
    dlg->ToggleClockWindow();
    // Escape would reject and hide a plain QDialog, and Enter could press a default button.
    QTest::keyClick(dlg.get(), Qt::Key_Escape);
    QTest::keyClick(dlg.get(), Qt::Key_Return);
    EXPECT_TRUE(dlg->isVisible());
    dlg->close(); // the system close runs Exit
    EXPECT_FALSE(dlg->isVisible());
    // 255 and not -1 proves that the close wrote the settings.
    EXPECT_EQ(User("Transparency"), 255);
}

} // namespace
