// The first-run guide: the calibration for the device in use, its results,
// and a window that stays on small work areas.
#include "ShellTestSupport.h"

#include "app/CDlgWelcome.h"
#include "platform/CommandIds.h"
#include "platform/StringTable.h"

#include <QCheckBox>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace pavix;

namespace {

// Each pass drives the guide for one device. The loop variable also picks the button and the box
// state, so the two passes together cover both finish codes and both answers of DontShowAgain.
TEST(Welcome, OffersTheDevicesCalibrationAndSaysWhatWasChosen) {
    shelltest::App();
    for (bool frame : {false, true}) {
        CDlgWelcome guide(frame, QRect(0, 0, 1280, 1024));
        EXPECT_EQ(guide.CalibrationCommand(),
                  frame ? unsigned(ID_BOARD_CALIBRATION) : unsigned(ID_SCREEN_CALIBRATION));
        EXPECT_EQ(
            guide.CalibrateButton()->text(),
            LoadString(frame ? IDS_WELCOME_BOARD_CALIBRATION : IDS_WELCOME_SCREEN_CALIBRATION));
        // Starts at a value other than Accepted, which is 1, so a click that never finishes the
        // dialog fails the comparison below.
        int result = -1;
        QObject::connect(&guide, &QDialog::finished, [&](int r) { result = r; });
        // open() returns at once, unlike exec(), so the test can go on to click.
        guide.open();
        guide.DontShowBox()->setChecked(frame);
        (frame ? guide.CalibrateButton() : guide.CloseButton())->click();
        EXPECT_EQ(result, frame ? CDlgWelcome::kCalibrate : int(QDialog::Accepted));
        EXPECT_EQ(guide.DontShowAgain(), frame);
    }
}

TEST(Welcome, FitsSmallAndOffsetWorkAreas) {
    shelltest::App();
    for (const QRect& area :
         {QRect(0, 0, 1280, 1024), QRect(100, 40, 400, 260), QRect(0, 0, 320, 200)}) {
        // The offset area, starting at 100,40, also catches a guide that is shrunk to fit but left
        // at 0,0.
        CDlgWelcome guide(false, area);
        const QRect frame(guide.pos(), guide.size());
        EXPECT_TRUE(area.contains(frame)) << area.width() << "x" << area.height() << ": "
                                          << frame.width() << "x" << frame.height();
    }
}

} // namespace
