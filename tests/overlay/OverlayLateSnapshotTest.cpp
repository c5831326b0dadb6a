// Screen mode over a snapshot that comes later (in a Wayland session the
// desktop's portal takes its time): the overlay waits for it and shows with
// it; a mode left before it came forgets it.
#include "OverlayTestSupport.h"

namespace pavix::overlay::test {
namespace {

constexpr QRgb kPictureColour = 0x0AC81Eu;

class LateSnapshot : public ::testing::Test {
  protected:
    void SetUp() override {
        App();
        m_overlay = std::make_unique<CDlgTeach>(QRect(0, 0, 200, 150));
        m_host.grabsLater = true;
        m_overlay->SetHost(m_host);
        m_overlay->Create();
        m_picture.fill(kPictureColour);
    }

    CDlgTeach& O() { return *m_overlay; }
    // Screen mode with the red pen, past the settle: the grab is asked for.
    void EnterScreenMode() {
        O().OnCommand(ID_RED_PENCIL);
        O().FinishScreenMode();
    }

    RecordingInjector m_injector;
    pavix::test::FakeOverlayHost m_host;
    std::unique_ptr<CDlgTeach> m_overlay;
    QImage m_picture{200, 150, QImage::Format_RGB32};
};

TEST_F(LateSnapshot, OverlayShowsWhenThePictureComes) {
    EnterScreenMode();
    ASSERT_EQ(m_host.lateAreas.size(), 1u);
    EXPECT_EQ(m_host.lateAreas[0], QRect(0, 0, 200, 150));
    EXPECT_EQ(O().Mode(), MODE_SCREEN);
    EXPECT_TRUE(O().ScreenModeSettling());
    EXPECT_FALSE(O().isVisible()) << "shown before its picture";
    O().FinishScreenMode();
    EXPECT_EQ(m_host.lateAreas.size(), 1u) << "asked twice";

    m_host.lateAnswers[0](m_picture);
    EXPECT_FALSE(O().ScreenModeSettling());
    EXPECT_TRUE(O().isVisible());
    EXPECT_EQ(Rgb(O().Background(), 0, 0), kPictureColour);
    EXPECT_EQ(Rgb(O().Canvas(), 199, 149), kPictureColour);
}

// No picture (the desktop refused, or failed): the overlay stays closed
// rather than come up black, and the next press asks again; a blank screen
// needs no picture and comes up.
TEST_F(LateSnapshot, NoPictureLeavesTheOverlayClosedUnlessBlank) {
    EnterScreenMode();
    ASSERT_EQ(m_host.lateAnswers.size(), 1u);
    m_host.lateAnswers[0](QImage());
    EXPECT_FALSE(O().ScreenModeSettling());
    EXPECT_FALSE(O().isVisible());
    EXPECT_EQ(O().Mode(), MODE_OFF);

    O().OnCommand(ID_BLANK_SCREEN);
    O().FinishScreenMode();
    ASSERT_EQ(m_host.lateAnswers.size(), 2u);
    m_host.lateAnswers[1](QImage());
    EXPECT_TRUE(O().isVisible());
    EXPECT_EQ(O().Mode(), MODE_SCREEN);
}

TEST_F(LateSnapshot, AnswerAfterTheModeChangedIsForgotten) {
    EnterScreenMode();
    O().OnCommand(ID_WHITEBOARD);
    ASSERT_EQ(O().Mode(), MODE_WHITEBOARD);
    const QRgb sheet = Rgb(O().Background(), 1, 1);
    m_host.lateAnswers[0](m_picture);
    EXPECT_EQ(O().Mode(), MODE_WHITEBOARD);
    EXPECT_EQ(Rgb(O().Background(), 1, 1), sheet);

    // Off, then screen mode again: only the new request's answer counts.
    O().OnCommand(ID_WHITEBOARD);
    ASSERT_EQ(O().Mode(), MODE_OFF);
    EnterScreenMode();
    ASSERT_EQ(m_host.lateAnswers.size(), 2u);
    m_host.lateAnswers[0](m_picture);
    EXPECT_TRUE(O().ScreenModeSettling());
    EXPECT_FALSE(O().isVisible());
    m_host.lateAnswers[1](m_picture);
    EXPECT_TRUE(O().isVisible());
    EXPECT_EQ(Rgb(O().Canvas(), 0, 0), kPictureColour);
}

} // namespace
} // namespace pavix::overlay::test
