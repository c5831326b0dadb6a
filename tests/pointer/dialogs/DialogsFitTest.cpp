// The calibration and channel dialogs on work areas of every size: each lies
// on the work area with its controls, shrunk where the tablet picture is
// larger than the work area, and the channel dialog leaves room for its caption.
#include "DialogsTestSupport.h"
#include "platform/Screen.h"
#include "pointer/dialogs/CDlgChannelSetting.h"
#include "pointer/dialogs/CDlgTouchBoardSetting.h"
#include "pointer/dialogs/CDlgTouchpadSetting.h"
#include "support/ScreenRun.h"

#include <QFontDatabase>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

// What openbox's title bar took besides the caption's text, measured on a
// 200-pixel window that showed "Chann… etting".
constexpr int kMeasuredDecorations = 110;

void ExpectButtonsInside(const QDialog& dlg) {
    for (const QPushButton* button : dlg.findChildren<QPushButton*>()) {
        if (!button->isVisibleTo(&dlg))
            continue;
        EXPECT_TRUE(dlg.rect().contains(button->geometry())) << button->text().toStdString();
        EXPECT_GE(button->width(), button->fontMetrics().horizontalAdvance(button->text()))
            << button->text().toStdString();
    }
}

// On the screen this program runs on; run again below on small and scaled screens.
TEST(DialogsFit, OnThisScreen) {
    dlgtest::App();
    dlgtest::PrivateSession session;
    pavix::test::ReportScreen();
    const QRect area = pavix::PenWorkArea();

    pavix::CDlgTouchpadSetting pad;
    pad.show();
    EXPECT_TRUE(area.contains(pad.geometry()));
    EXPECT_EQ(pad.Scale() == 1.0, area.width() >= 698 && area.height() >= 452);
    EXPECT_NEAR(pad.width(), 698 * pad.Scale(), 1);
    EXPECT_NEAR(pad.height(), 452 * pad.Scale(), 1);
    EXPECT_TRUE(pad.rect().contains(pad.mask().boundingRect()));
    EXPECT_FALSE(pad.mask().contains(QPoint(0, 0))) << "the red corners are still cut";
    EXPECT_TRUE(pad.mask().contains(pad.rect().center()));
    ExpectButtonsInside(pad);

    pavix::CDlgTouchBoardSetting board;
    board.show();
    EXPECT_EQ(board.geometry(), area);
    ExpectButtonsInside(board);

    pavix::CDlgChannelSetting channel(6);
    channel.show();
    EXPECT_TRUE(area.contains(channel.frameGeometry()));
    QFont caption = QFontDatabase::systemFont(QFontDatabase::TitleFont);
    caption.setBold(true);
    EXPECT_GE(channel.width() - QFontMetrics(caption).horizontalAdvance(channel.windowTitle()),
              kMeasuredDecorations)
        << "the window manager would cut \"Channel Setting\"";
    for (const QLabel* label : channel.findChildren<QLabel*>())
        EXPECT_GE(label->width(), label->sizeHint().width()) << label->text().toStdString();
    ExpectButtonsInside(channel);
}

TEST(DialogsFitOnScreens, EverySizeAndScale) {
    pavix::test::ExpectCasesPassOnScreens(
        QStringLiteral("DialogsFit.OnThisScreen"),
        {{{1280, 720}, 1}, {{1920, 1080}, 2}, {{3840, 2160}, 1}, {{1280, 720}, 2}});
}

} // namespace
