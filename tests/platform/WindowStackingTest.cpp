// While the cover is up, the program's windows are made transient for it and
// get their own transient parents back when they hide or the cover goes; a
// window above another of ours, and menus, are left alone. (Off X11 nothing
// is written to a window manager; the real ones are in tests/e2e.)
#include "platform/WindowStacking.h"

#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>

namespace {

// An application of its own, as the other widget tests of this program do.
class WindowStacking : public ::testing::Test {
  protected:
    void SetUp() override {
        m_app = std::make_unique<QApplication>(m_argc, m_argv);
        m_pCover = std::make_unique<QWidget>();
        m_pCover->resize(200, 100);
        pavix::SetCoverWindow(m_pCover.get());
    }
    void TearDown() override {
        pavix::SetCoverWindow(nullptr);
        m_pCover.reset();
        m_app.reset();
    }

    QWindow* Cover() { return m_pCover->windowHandle(); }
    static QWindow* ParentOf(QWidget& w) { return w.windowHandle()->transientParent(); }

    int m_argc = 1;
    char m_name[5] = "test";
    char* m_argv[2] = {m_name, nullptr};
    std::unique_ptr<QApplication> m_app;
    std::unique_ptr<QWidget> m_pCover;
};

TEST_F(WindowStacking, WindowsShownWhileTheCoverIsUpGoAboveItUntilTheyHide) {
    QDialog dialog;
    dialog.show();
    EXPECT_EQ(ParentOf(dialog), nullptr); // no cover up: nothing changes

    m_pCover->show();
    ASSERT_TRUE(pavix::CoverShown());
    EXPECT_EQ(ParentOf(dialog), Cover()); // already shown when it came up

    QWidget tool(nullptr, pavix::FloatingWindowFlags());
    tool.show();
    EXPECT_EQ(ParentOf(tool), Cover()); // shown while it is up

    tool.hide();
    EXPECT_EQ(ParentOf(tool), nullptr);
    m_pCover->hide();
    EXPECT_FALSE(pavix::CoverShown());
    EXPECT_EQ(ParentOf(dialog), nullptr);

    // Each time it comes up again.
    m_pCover->show();
    tool.show();
    EXPECT_EQ(ParentOf(tool), Cover());
    EXPECT_EQ(ParentOf(dialog), Cover());
}

TEST_F(WindowStacking, AWindowTransientForAnotherOfOursIsLiftedTooAndMenusStayAsTheyAre) {
    QDialog owner;
    owner.show();
    m_pCover->show();
    ASSERT_EQ(ParentOf(owner), Cover());

    // Transient for the owner, which is above the cover: a window manager
    // that maps the cover anew lifts only the cover's own transients.
    QDialog child(&owner);
    child.show();
    EXPECT_EQ(ParentOf(child), Cover());

    QMenu menu;
    menu.addAction(QStringLiteral("item"));
    menu.popup(QPoint(10, 10));
    ASSERT_TRUE(menu.windowHandle());
    EXPECT_NE(menu.windowHandle()->transientParent(), Cover());
    menu.close();

    // A window whose own transient parent is hidden is lifted, and gets it
    // back once the cover goes.
    QWidget hiddenOwner;
    hiddenOwner.winId();
    QDialog orphan(&hiddenOwner);
    orphan.show();
    QWindow* own = hiddenOwner.windowHandle();
    EXPECT_EQ(ParentOf(orphan), Cover());
    m_pCover->hide();
    EXPECT_EQ(ParentOf(orphan), own);
    EXPECT_EQ(ParentOf(child), owner.windowHandle()); // its own parent back
}

TEST_F(WindowStacking, ADestroyedCoverLetsItsWindowsGo) {
    QDialog dialog;
    auto cover = std::make_unique<QWidget>();
    pavix::SetCoverWindow(cover.get());
    cover->show();
    dialog.show();
    ASSERT_EQ(ParentOf(dialog), cover->windowHandle());
    cover.reset();
    EXPECT_FALSE(pavix::CoverShown());
    EXPECT_EQ(ParentOf(dialog), nullptr);
}

} // namespace
