// The tool bar on work areas of every size: all its buttons stay on the work
// area, shrunk or folded where the designed strip is too tall, and the bar
// follows the work area when it changes.
#include "overlay/CDlgToolRight.h"
#include "overlay/OverlayTestSupport.h"
#include "platform/Screen.h"
#include "support/ScreenRun.h"
#include "widgets/CPictureButton.h"

#include <QScreen>
#include <QTest>

namespace pavix::overlay::test {
namespace {

// Every button (and the static picture) of the bar is shown, whole, on the
// bar and on the work area, none over another, all of one size.
void ExpectBarOnArea(const CDlgToolRight& bar, const QRect& area, bool videoButton) {
    const QRect frame = bar.geometry();
    EXPECT_TRUE(area.contains(frame))
        << "bar " << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
    EXPECT_EQ(frame.right(), area.right()) << "docked at the right edge";
    EXPECT_EQ(frame.top(), area.top() + CDlgToolRight::kTopOffset);

    std::vector<QRect> seen;
    for (const ToolBarSlot& slot : bar.Layout().items) {
        SCOPED_TRACE(slot.id);
        QWidget* item = slot.id == CDlgToolRight::IDC_STATIC_PICTURE
                            ? static_cast<QWidget*>(bar.StaticPicture())
                            : bar.Button(slot.id);
        ASSERT_NE(item, nullptr);
        EXPECT_TRUE(item->isVisibleTo(&bar));
        EXPECT_EQ(item->geometry(), slot.rect);
        EXPECT_TRUE(bar.rect().contains(item->geometry()));
        EXPECT_TRUE(area.contains(item->geometry().translated(frame.topLeft())));
        EXPECT_GE(item->width(), 30) << "too small to hit with the pen";
        EXPECT_EQ(item->width(), bar.Layout().items.front().rect.width());
        for (const QRect& other : seen)
            EXPECT_FALSE(other.intersects(item->geometry()));
        seen.push_back(item->geometry());
    }
    EXPECT_EQ(seen.size(), 13u);
    EXPECT_EQ(bar.Button(ID_VIDEO)->isVisibleTo(&bar), videoButton);
}

class ToolBarFitTest : public OverlayFixture {
  protected:
    void MakeBar(bool videoButton) {
        m_bar = std::make_unique<CDlgToolRight>();
        m_bar->SetHooks({[videoButton] { return videoButton; }});
        m_bar->SetOverlay(m_overlay.get());
    }
    std::unique_ptr<CDlgToolRight> m_bar;
};

TEST_F(ToolBarFitTest, EveryButtonLiesOnTheWorkArea) {
    const struct {
        const char* what;
        QRect area;
        int columns;
        bool designed;
    } cases[] = {
        {"1280 x 720 projector", {0, 0, 1280, 720}, 1, false},
        {"1280 x 720 under a 30-pixel panel", {0, 30, 1280, 690}, 1, false},
        {"1920 x 1080", {0, 0, 1920, 1080}, 1, true},
        {"3840 x 2160", {0, 0, 3840, 2160}, 1, true},
        {"1920 x 1080 at 200 %", {0, 0, 960, 540}, 1, false},
        {"1280 x 720 at 200 %, or XWayland at scale 2", {0, 0, 640, 360}, 2, false},
        {"a second screen right of the first", {1920, 0, 1280, 720}, 1, false},
    };
    for (const auto& c : cases) {
        for (bool video : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.what << (video ? ", Video" : ", no Video"));
            MakeBar(video);
            m_bar->Place(c.area);
            m_bar->ApplySkin(false);
            ExpectBarOnArea(*m_bar, c.area, video);
            EXPECT_EQ(m_bar->Layout().columns, c.columns);
            if (c.designed) {
                EXPECT_EQ(m_bar->size(), QSize(54, 738));
                EXPECT_EQ(m_bar->Button(ID_PARAMETER_SETTING)->geometry(),
                          QRect(3, video ? 668 : 616, 50, 50));
            } else {
                EXPECT_LT(m_bar->Layout().scale, 1.0);
            }
        }
    }
}

TEST_F(ToolBarFitTest, FollowsTheWorkAreaAsItChanges) {
    MakeBar(true);
    m_bar->Place(QRect(0, 0, 1920, 1080));
    m_bar->ApplySkin(false);
    ASSERT_EQ(m_bar->geometry(), QRect(1920 - 54, 26, 54, 738));
    // A panel appears, then the desktop shrinks to a small scaled screen.
    for (const QRect area : {QRect(0, 0, 1920, 700), QRect(0, 0, 640, 360)}) {
        m_bar->Place(area);
        ExpectBarOnArea(*m_bar, area, true);
    }
    m_bar->Place(QRect(0, 0, 1920, 1080));
    EXPECT_EQ(m_bar->geometry(), QRect(1920 - 54, 26, 54, 738));
    EXPECT_EQ(m_bar->Button(ID_PARAMETER_SETTING)->geometry(), QRect(3, 668, 50, 50));
}

TEST_F(ToolBarFitTest, FoldedBarStillWorksAndIsSkinnedInBothColumns) {
    MakeBar(true);
    m_bar->Place(QRect(0, 0, 640, 360));
    m_bar->ApplySkin(false);
    ASSERT_EQ(m_bar->Layout().columns, 2);
    // A click on a button of the second column reaches its command.
    const QRect curtain = m_bar->Button(ID_CURTAIN)->geometry();
    ASSERT_GT(curtain.x(), m_bar->width() / 2);
    QTest::mouseClick(m_bar->windowHandle(), Qt::LeftButton, {}, curtain.center());
    EXPECT_EQ(O().Mode(), MODE_SCREEN);
    EXPECT_EQ(O().Tool(), TOOL_CURTAIN);

    // The artwork is drawn at the buttons' size, and both columns have the strip behind them.
    CPictureButton* eraser = m_bar->Button(ID_ERASER);
    EXPECT_EQ(eraser->CurrentPixmap().deviceIndependentSize().toSize(), eraser->size());
    const QImage shown = m_bar->grab().toImage();
    const int gapY = m_bar->Button(ID_WHITEBOARD)->geometry().bottom() + 1;
    const int left = m_bar->width() / 4, right = m_bar->width() * 3 / 4;
    const auto near = [](QRgb a, QRgb b) {
        return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
                   std::abs(qBlue(a) - qBlue(b)) <=
               6;
    };
    EXPECT_TRUE(near(shown.pixel(left, gapY), shown.pixel(right, gapY)));
    EXPECT_FALSE(near(shown.pixel(right, gapY), m_bar->palette().window().color().rgb()));
}

// On the screen this program runs on: run again below on screens of the sizes
// and scales that once hid buttons.
TEST_F(ToolBarFitTest, FitsThisScreen) {
    pavix::test::ReportScreen();
    MakeBar(true);
    m_bar->Place(PenWorkArea());
    m_bar->ApplySkin(false);
    ExpectBarOnArea(*m_bar, PenWorkArea(), true);
    CPictureButton* clock = m_bar->Button(ID_TIME);
    const QPixmap art = clock->CurrentPixmap();
    EXPECT_EQ(art.devicePixelRatio(), m_bar->devicePixelRatioF());
    EXPECT_EQ(art.size(), (QSizeF(clock->size()) * art.devicePixelRatio()).toSize());
}

TEST(ToolBarOnScreens, FitsEverySizeAndScale) {
    pavix::test::ExpectCasesPassOnScreens(QStringLiteral("ToolBarFitTest.FitsThisScreen"),
                                          {{{1280, 720}, 1},
                                           {{1920, 1080}, 1},
                                           {{3840, 2160}, 1},
                                           {{1920, 1080}, 2},
                                           {{1280, 720}, 2}});
}

} // namespace
} // namespace pavix::overlay::test
