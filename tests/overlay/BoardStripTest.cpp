// The board strip beside the tool bar: its buttons drive undo, redo, clear
// and the whiteboard's pages, their enabled states follow the history, and
// the strip stands beside the bar by the bar's fitting rules.
#include "overlay/CBoardStrip.h"
#include "overlay/CDlgToolRight.h"
#include "overlay/OverlayTestSupport.h"
#include "widgets/CPictureButton.h"

#include <QMenu>
#include <QSignalSpy>

namespace pavix::overlay::test {
namespace {

class BoardStripTest : public OverlayFixture {
  protected:
    void SetUp() override {
        OverlayFixture::SetUp();
        m_bar = std::make_unique<CDlgToolRight>();
        m_bar->SetOverlay(m_overlay.get());
        m_bar->Place(QRect(0, 0, 1000, 1000));
    }
    CBoardStrip& Strip() { return *m_bar->Strip(); }
    CPictureButton& B(int id) { return *Strip().Button(id); }
    // Which of undo, redo, clear, previous, next are enabled, in that order.
    std::vector<bool> Enabled() {
        std::vector<bool> on;
        for (int id : {ID_UNDO, ID_REDO, ID_CLEAR, ID_PREVIOUS_PAGE, ID_NEXT_PAGE})
            on.push_back(B(id).isEnabled());
        return on;
    }
    QRgb At(QPoint p) { return Rgb(O().Canvas(), p.x(), p.y()); }
    std::unique_ptr<CDlgToolRight> m_bar;
};

TEST_F(BoardStripTest, ButtonsUndoRedoClearAndTurnPagesAndFollowTheHistory) {
    Command(ID_WHITEBOARD);
    const QPoint mid(200, 120);
    const QRgb sheet = At(mid);
    EXPECT_EQ(Enabled(), (std::vector<bool>{false, false, true, false, true}));
    EXPECT_EQ(Strip().CounterText(), QStringLiteral("1 / 1"));

    Stroke({{100, 120}, {200, 120}, {300, 120}});
    const QRgb ink = At(mid);
    ASSERT_NE(ink, sheet);
    EXPECT_EQ(Enabled(), (std::vector<bool>{true, false, true, false, true}));

    B(ID_UNDO).click();
    EXPECT_EQ(At(mid), sheet);
    EXPECT_EQ(Enabled(), (std::vector<bool>{false, true, true, false, true}));
    B(ID_REDO).click();
    EXPECT_EQ(At(mid), ink);
    EXPECT_EQ(Enabled(), (std::vector<bool>{true, false, true, false, true}));

    B(ID_CLEAR).click();
    EXPECT_EQ(At(mid), sheet);
    B(ID_UNDO).click(); // a clear is a step of its own
    EXPECT_EQ(At(mid), ink);

    B(ID_NEXT_PAGE).click();
    EXPECT_EQ(Strip().CounterText(), QStringLiteral("2 / 2"));
    EXPECT_EQ(At(mid), sheet);
    EXPECT_EQ(Enabled(), (std::vector<bool>{false, false, true, true, true}));
    B(ID_PREVIOUS_PAGE).click();
    EXPECT_EQ(Strip().CounterText(), QStringLiteral("1 / 2"));
    EXPECT_EQ(At(mid), ink);
    EXPECT_FALSE(B(ID_PREVIOUS_PAGE).isEnabled());
}

TEST_F(BoardStripTest, PagesTurnOnlyOnTheWhiteboardAndTheLaserSendsItsCommand) {
    // Off: nothing to undo, clear or turn.
    EXPECT_EQ(Enabled(), (std::vector<bool>{false, false, false, false, false}));
    EXPECT_TRUE(Strip().CounterText().isEmpty());
    Command(ID_RED_PENCIL);
    EXPECT_EQ(Enabled(), (std::vector<bool>{false, false, true, false, false}));
    EXPECT_TRUE(Strip().CounterText().isEmpty());
    Stroke({{100, 100}, {200, 100}});
    EXPECT_TRUE(B(ID_UNDO).isEnabled());
    O().TurnOff();
    EXPECT_EQ(Enabled(), (std::vector<bool>{false, false, false, false, false}));

    QSignalSpy sent(&Strip(), &CBoardStrip::OverlayCommandSent);
    B(ID_LASER).click();
    ASSERT_EQ(sent.count(), 1);
    EXPECT_EQ(sent.front().front().toInt(), kOverlayLaser);
}

TEST_F(BoardStripTest, StandsLeftOfTheBarLevelWithItAndFitsWhereTheBarDoes) {
    const struct {
        QRect area;
    } cases[] = {{QRect(0, 0, 1000, 1000)}, {QRect(50, 30, 1280, 400)}, {QRect(0, 0, 640, 220)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.area.height());
        m_bar->Place(c.area);
        const QRect bar = m_bar->Layout().frame, strip = Strip().Layout().frame;
        EXPECT_EQ(strip.right() + 1, bar.left());
        EXPECT_EQ(strip.top(), bar.top());
        EXPECT_TRUE(c.area.contains(strip))
            << strip.x() << "," << strip.y() << " " << strip.width() << "x" << strip.height();
        // Every item inside the strip, none over another.
        const auto& items = Strip().Layout().items;
        ASSERT_EQ(items.size(), 9u);
        for (size_t i = 0; i < items.size(); ++i) {
            EXPECT_TRUE(QRect(QPoint(0, 0), Strip().Layout().size).contains(items[i].rect));
            for (size_t j = i + 1; j < items.size(); ++j)
                EXPECT_FALSE(items[i].rect.intersects(items[j].rect));
        }
    }
    // With room, the designed pitch: nine items below the bar's head.
    m_bar->Place(QRect(0, 0, 1000, 1000));
    EXPECT_EQ(Strip().Layout().size, QSize(54, 44 + 9 * 52 - 2 + 20));
    EXPECT_EQ(Strip().Layout().Slot(ID_UNDO), QRect(3, 44, 50, 50));
}

TEST_F(BoardStripTest, TheShapesButtonsMenuChoosesAShapeOrTheNote) {
    Command(ID_WHITEBOARD);
    B(ID_SHAPES).click();
    auto* menu = Strip().findChild<QMenu*>(QStringLiteral("shapes"));
    ASSERT_NE(menu, nullptr);
    QStringList texts;
    for (const QAction* action : menu->actions())
        texts << action->text();
    EXPECT_EQ(texts, (QStringList{QStringLiteral("Line"), QStringLiteral("Arrow"),
                                  QStringLiteral("Rectangle"), QStringLiteral("Ellipse"),
                                  QStringLiteral("Text")}));
    menu->actions().at(2)->trigger();
    EXPECT_EQ(O().Tool(), TOOL_RECTANGLE);
    EXPECT_EQ(O().Mode(), MODE_WHITEBOARD);
    menu->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // The next menu shows the current tool checked.
    B(ID_SHAPES).click();
    menu = Strip().findChild<QMenu*>(QStringLiteral("shapes"));
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->actions().at(2)->isChecked());
    EXPECT_FALSE(menu->actions().at(4)->isChecked());
    menu->actions().at(4)->trigger();
    EXPECT_EQ(O().Tool(), TOOL_TEXT);
    menu->close();
}

TEST_F(BoardStripTest, ShowsAndHidesWithTheBar) {
    m_bar->ApplySkin(false);
    EXPECT_TRUE(Strip().isVisible());
    m_bar->hide();
    EXPECT_FALSE(Strip().isVisible());
    m_bar->ApplySkin(true);
    EXPECT_FALSE(Strip().isVisible());
}

} // namespace
} // namespace pavix::overlay::test
