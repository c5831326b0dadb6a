// The tool bar over a real overlay: layout, what each button does, and what
// the strip itself does with double clicks and keys.
#include "overlay/CDlgToolRight.h"
#include "overlay/OverlayTestSupport.h"
#include "platform/StringTable.h"
#include "widgets/CPictureButton.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QTest>

#include <algorithm>

namespace pavix::overlay::test {
namespace {

// Drives a CDlgToolRight bar against the fixture's overlay and checks both ends: what the bar
// shows, and what state the overlay is in after a button is clicked. Each test starts with a bar
// that has the Video button; MakeBar swaps in the other layout. Most tests send clicks by button
// id through Press and read the result from O(), while the mouse and key tests first call
// ApplySkin(false) to put the bar on screen. The overlay, host and clock come from the fixture, so
// a test that replaces the overlay must hand the new one to the bar before the next click.
class ToolBarTest : public OverlayFixture {
  protected:
    void SetUp() override {
        // The base goes first because MakeBar passes the fixture's m_overlay on to the bar.
        OverlayFixture::SetUp();
        MakeBar(true);
    }
    // Replaces the current bar, so a pointer to the old one is dead after this call.
    void MakeBar(bool videoButton) {
        m_bar = std::make_unique<CDlgToolRight>();
        // The flag is captured by value because the bar asks the hook again after this function
        // has returned.
        m_bar->SetHooks({[videoButton] { return videoButton; }});
        m_bar->SetOverlay(m_overlay.get());
        m_bar->Place(QRect(0, 0, 1000, 1000)); // room for the designed strip
    }
    // A click of the button, as its clicked signal delivers it.
    void Press(int id) {
        CPictureButton* button = m_bar->Button(id);
        // A failed ASSERT leaves only Press, not the calling test, which runs on with the click
        // not made.
        ASSERT_NE(button, nullptr);
        button->click();
    }
    std::unique_ptr<CDlgToolRight> m_bar;
};

// What one button should look like: its top edge inside the bar, its two picture ids and the
// string id of its tip.
struct Row {
    int id, y, hover, normal;
    unsigned tip;
};

TEST_F(ToolBarTest, ButtonsFollowTheTableInBothLayouts) {
    // Buttons are 50 high with a gap of 2, so each row is 52 below the last: 44, 96, up to 44 + 9
    // * 52 = 512. These ten rows are the same in both layouts.
    const std::vector<Row> upper = {
        {ID_WHITEBOARD, 44, IDB_WHITEBOARD_HOVER, IDB_WHITEBOARD_NORMAL, IDS_TIP_WHITEBOARD},
        {ID_RED_PENCIL, 96, IDB_RED_PENCIL_HOVER, IDB_RED_PENCIL_NORMAL, IDS_TIP_RED_PENCIL},
        {ID_BLUE_PENCIL, 148, IDB_BLUE_PENCIL_HOVER, IDB_BLUE_PENCIL_NORMAL, IDS_TIP_BLUE_PENCIL},
        {ID_COLOR_PENCIL, 200, IDB_COLOR_PENCIL_HOVER, IDB_COLOR_PENCIL_NORMAL,
         IDS_TIP_COLOR_PENCIL},
        {ID_ERASER, 252, IDB_ERASER_HOVER, IDB_ERASER_NORMAL, IDS_TIP_ERASER},
        {ID_MAGNIFIER, 304, IDB_MAGNIFIER_HOVER, IDB_MAGNIFIER_NORMAL, IDS_TIP_MAGNIFIER},
        {ID_FOCUS_LAMP, 356, IDB_FOCUS_LAMP_HOVER, IDB_FOCUS_LAMP_NORMAL, IDS_TIP_FOCUS_LAMP},
        {ID_BLANK_SCREEN, 408, IDB_BLANK_SCREEN_HOVER, IDB_BLANK_SCREEN_NORMAL,
         IDS_TIP_BLANK_SCREEN},
        {ID_CURTAIN, 460, IDB_CURTAIN_HOVER, IDB_CURTAIN_NORMAL, IDS_TIP_CURTAIN},
        {ID_TIME, 512, IDB_CLOCK_HOVER, IDB_CLOCK_NORMAL, IDS_TIP_CLOCK},
    };
    for (bool video : {true, false}) {
        SCOPED_TRACE(video ? "with Video" : "without Video");
        MakeBar(video);
        std::vector<Row> rows = upper;
        if (video) {
            rows.push_back({ID_VIDEO, 564, IDB_VIDEO_HOVER, IDB_VIDEO_NORMAL, IDS_TIP_START_VIDEO});
            rows.push_back({ID_SAVE_PICTURE, 616, IDB_SAVE_PICTURE_HOVER, IDB_SAVE_PICTURE_NORMAL,
                            IDS_TIP_SAVE_PICTURE});
            rows.push_back({ID_PARAMETER_SETTING, 668, IDB_PARAMETER_SETTING_HOVER,
                            IDB_PARAMETER_SETTING_NORMAL, IDS_TIP_PARAMETER_SETTING});
        } else {
            // Without Video the last two buttons move up one row of 52, from 616 to 564 and from
            // 668 to 616.
            rows.push_back({ID_SAVE_PICTURE, 564, IDB_SAVE_PICTURE_HOVER, IDB_SAVE_PICTURE_NORMAL,
                            IDS_TIP_SAVE_PICTURE});
            rows.push_back({ID_PARAMETER_SETTING, 616, IDB_PARAMETER_SETTING_HOVER,
                            IDB_PARAMETER_SETTING_NORMAL, IDS_TIP_PARAMETER_SETTING});
        }
        for (const Row& row : rows) {
            SCOPED_TRACE(row.id);
            CPictureButton* b = m_bar->Button(row.id);
            EXPECT_EQ(b->geometry(), QRect(3, row.y, 50, 50));
            // isHidden reads the button's own state; isVisible would also need the bar to be on
            // screen.
            EXPECT_FALSE(b->isHidden());
            EXPECT_EQ(b->HoverId(), row.hover);
            EXPECT_EQ(b->NormalId(), row.normal);
            EXPECT_EQ(b->toolTip(), LoadString(row.tip));
            EXPECT_FALSE(b->CurrentPixmap().isNull()) << "artwork missing";
        }
        EXPECT_EQ(m_bar->Button(ID_VIDEO)->isHidden(), !video);
        EXPECT_EQ(m_bar->StaticPicture()->isHidden(), video);
        if (!video) {
            // The picture fills the freed row: it starts where the last button ends, 616 + 50 =
            // 666, and ends at 718, as the last button does with Video.
            EXPECT_EQ(m_bar->StaticPicture()->geometry(), QRect(3, 666, 50, 52));
            EXPECT_EQ(m_bar->StaticPicture()->NormalId(), IDB_TABLET);
        }
    }
}

TEST_F(ToolBarTest, SkinSizesPlacesAndHidesTheBar) {
    m_bar->Place(QRect(0, 40, 1280, 984));
    m_bar->ApplySkin(false);
    EXPECT_TRUE(m_bar->SkinApplied());
    // The bar sits against the right edge of the area, at x 1226, and 26 below its top, at y 66.
    // The area's top of 40 shows that the offset counts from the area, not from zero.
    EXPECT_EQ(m_bar->geometry(), QRect(1280 - 54, 40 + 26, 54, 738));
    EXPECT_EQ(m_bar->Layout().scale, 1.0);
    EXPECT_TRUE(m_bar->isVisible());
    EXPECT_TRUE(m_bar->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(m_bar->windowType(), Qt::Tool); // no taskbar entry
    m_bar->ApplySkin(true);
    EXPECT_FALSE(m_bar->isVisible());
}

TEST_F(ToolBarTest, ToolButtonRunsTheOverlayCommand) {
    Press(ID_ERASER);
    EXPECT_EQ(O().Mode(), MODE_SCREEN);
    EXPECT_EQ(O().Tool(), TOOL_ERASER);
    Press(ID_RED_PENCIL);
    EXPECT_EQ(O().Tool(), TOOL_PEN);
    EXPECT_TRUE(SameRgb(O().Pen().color, qRgb(255, 0, 0)));
}

TEST_F(ToolBarTest, ButtonRestoresAMinimisedOverlayButNotOneItTurnedOff) {
    Press(ID_ERASER);
    O().FinishScreenMode();
    O().showMinimized();
    // Without this check the next expectation could pass on an overlay that was never minimised.
    ASSERT_TRUE(O().isMinimized());
    Press(ID_MAGNIFIER);
    EXPECT_FALSE(O().isMinimized());
    EXPECT_TRUE(O().isVisible());

    O().showMinimized();
    Press(ID_MAGNIFIER); // the current tool again: screen mode ends
    // The click ended screen mode, so the bar must not bring the window back as it did for the
    // first Magnifier press.
    EXPECT_EQ(O().Mode(), MODE_OFF);
    EXPECT_FALSE(O().isVisible());
}

TEST_F(ToolBarTest, WhiteboardTakesNoPressWithin900msOfTheLastTakenOne) {
    Press(ID_WHITEBOARD);
    EXPECT_EQ(O().Mode(), MODE_WHITEBOARD);
    m_clock.Advance(500);
    Press(ID_WHITEBOARD); // ignored: would have turned the whiteboard off
    EXPECT_EQ(O().Mode(), MODE_WHITEBOARD);
    m_clock.Advance(500);
    Press(ID_WHITEBOARD); // 1000 ms after the first taken press
    // The ignored press at 500 must not restart the wait: counted from there only 500 ms would
    // have passed, and this press would be ignored too.
    EXPECT_EQ(O().Mode(), MODE_OFF);
}

TEST_F(ToolBarTest, VideoButtonLookFollowsRecording) {
    // An overlay whose recorder can record.
    m_overlay = std::make_unique<CDlgTeach>(QRect(0, 0, 400, 300));
    m_host.videoDriver = true;
    m_overlay->SetHost(m_host);
    m_overlay->Create();
    auto starts = [this] { return std::ranges::count(m_host.calls, "start"); };
    auto stops = [this] { return std::ranges::count(m_host.calls, "stop"); };
    // The bar still points to the overlay that was just replaced, so it needs the new one before
    // any press.
    m_bar->SetOverlay(m_overlay.get());
    CPictureButton* video = m_bar->Button(ID_VIDEO);

    Press(ID_VIDEO);
    EXPECT_EQ(starts(), 1);
    EXPECT_EQ(video->NormalId(), IDB_RECORDING_NORMAL);
    EXPECT_EQ(video->HoverId(), IDB_RECORDING_HOVER);
    EXPECT_EQ(video->toolTip(), LoadString(IDS_TIP_STOP_VIDEO));
    Press(ID_VIDEO);
    EXPECT_EQ(stops(), 1);
    EXPECT_EQ(video->NormalId(), IDB_VIDEO_NORMAL);
    EXPECT_EQ(video->HoverId(), IDB_VIDEO_HOVER);
    EXPECT_EQ(video->toolTip(), LoadString(IDS_TIP_START_VIDEO));

    // A recording started elsewhere (another program's ID_START_RECORDING) shows too.
    m_bar->ShowRecording(true);
    EXPECT_EQ(video->NormalId(), IDB_RECORDING_NORMAL);
    EXPECT_EQ(video->toolTip(), LoadString(IDS_TIP_STOP_VIDEO));
    m_bar->ShowRecording(false);
    EXPECT_EQ(video->NormalId(), IDB_VIDEO_NORMAL);
}

TEST_F(ToolBarTest, VideoButtonKeepsStartLookWithoutDriver) {
    Press(ID_VIDEO); // the fixture's overlay has no video driver
    EXPECT_EQ(O().IsRecording(), 0);
    // The look follows whether the overlay is recording, not the click itself.
    EXPECT_EQ(m_bar->Button(ID_VIDEO)->NormalId(), IDB_VIDEO_NORMAL);
    EXPECT_EQ(m_bar->Button(ID_VIDEO)->toolTip(), LoadString(IDS_TIP_START_VIDEO));
}

// Whether the screen can be recorded may be known only after the bar and the
// overlay were made (a portal the bus had to start first): the Video button
// appears when the answer comes, and records.
TEST_F(ToolBarTest, VideoButtonAppearsWhenTheAnswerComes) {
    // Captured by reference below, so the hook's answer changes along with this variable.
    bool canRecord = false;
    m_bar->SetHooks({[&canRecord] { return canRecord; }});
    ASSERT_TRUE(m_bar->Button(ID_VIDEO)->isHidden());
    // The bar's hook reads canRecord, while the overlay's recorder depends on videoDriver, so both
    // must change.
    canRecord = m_host.videoDriver = true;
    m_bar->VideoButtonChanged();
    EXPECT_FALSE(m_bar->Button(ID_VIDEO)->isHidden());
    EXPECT_TRUE(m_bar->StaticPicture()->isHidden());
    Press(ID_VIDEO);
    EXPECT_EQ(std::ranges::count(m_host.calls, "start"), 1);
    EXPECT_EQ(O().IsRecording(), 1);
}

TEST_F(ToolBarTest, DoubleClickOnTheStripTurnsTheOverlayOff) {
    m_bar->ApplySkin(false);
    Press(ID_WHITEBOARD);
    ASSERT_EQ(O().Mode(), MODE_WHITEBOARD);
    QWindow* window = m_bar->windowHandle();
    ASSERT_NE(window, nullptr);
    // On a button it is two clicks of that button, not the strip's.
    QTest::mouseDClick(window, Qt::LeftButton, {}, QPoint(27, 44 + 25)); // Whiteboard again
    // The point (27, 69) is inside the Whiteboard button, which spans y 44 to 93. The clock has
    // not moved since the first press, so both clicks fall within the 900 ms and change nothing.
    EXPECT_EQ(O().Mode(), MODE_WHITEBOARD);
    // y 20 is above the first button, which starts at 44, so this hits the bare strip.
    QTest::mouseDClick(window, Qt::LeftButton, {}, QPoint(27, 20));
    EXPECT_EQ(O().Mode(), MODE_OFF);
    EXPECT_EQ(O().IsActive(), 0);
    EXPECT_FALSE(O().isVisible());
}

TEST_F(ToolBarTest, DoubleClickOnTheStaticPictureCountsAsTheStrip) {
    MakeBar(false);
    m_bar->ApplySkin(false);
    Press(ID_WHITEBOARD);
    // y 690 is inside the picture, which starts at 666. With Video the Parameter Setting button
    // would be there, hence the other layout.
    QTest::mouseDClick(m_bar->windowHandle(), Qt::LeftButton, {}, QPoint(27, 690));
    EXPECT_EQ(O().Mode(), MODE_OFF);
}

TEST_F(ToolBarTest, WithoutAnOverlayButtonsDoNothing) {
    // A separate bar with neither hooks nor overlay; the fixture's overlay serves only to show
    // that nothing reached it.
    CDlgToolRight bar;
    for (int id : {ID_WHITEBOARD, ID_RED_PENCIL, ID_ERASER, ID_TIME, ID_VIDEO, ID_SAVE_PICTURE,
                   ID_PARAMETER_SETTING})
        bar.OnButton(id);
    EXPECT_EQ(O().Mode(), MODE_OFF);
    EXPECT_EQ(bar.Button(ID_VIDEO)->NormalId(), IDB_VIDEO_NORMAL);
}

TEST_F(ToolBarTest, ClosingKeysAndCloseAreSwallowed) {
    m_bar->ApplySkin(false);
    for (auto [key, mods] :
         {std::pair{Qt::Key_Return, Qt::NoModifier}, std::pair{Qt::Key_Enter, Qt::KeypadModifier},
          std::pair{Qt::Key_Escape, Qt::NoModifier}, std::pair{Qt::Key_F4, Qt::AltModifier}}) {
        QKeyEvent event(QEvent::KeyPress, key, mods);
        // A new event starts out accepted, so it is cleared first; acceptance afterwards means the
        // key was taken.
        event.ignore();
        QApplication::sendEvent(m_bar.get(), &event);
        EXPECT_TRUE(event.isAccepted()) << key;
    }
    // close() returns false when the widget refuses its close event.
    EXPECT_FALSE(m_bar->close());
    EXPECT_TRUE(m_bar->isVisible());
}

} // namespace
} // namespace pavix::overlay::test
