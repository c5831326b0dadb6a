/*
 * Runs the two calibration dialogs against a real broadcaster and checks their drawing, their
 * progress from tap to tap and the record they finish with. A dialog registers as a client,
 * receives broadcast pen events and closes itself as accepted after the last target. Delivery is
 * not immediate, so the tests wait for a visible state change before relying on it. Message boxes
 * are answered by a hook, which keeps them from blocking a run.
 */
#include "DialogsTestSupport.h"
#include "platform/MessageBox.h"
#include "platform/StringTable.h"
#include "platform/Tick.h"
#include "pointer/dialogs/CDlgTouchBoardSetting.h"
#include "pointer/dialogs/CDlgTouchpadSetting.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QKeyEvent>
#include <QPointer>

#include <array>
#include <vector>

using dlgtest::Broadcaster;
using dlgtest::WaitUntil;
using pavix::CDlgTouchBoardSetting;
using pavix::CDlgTouchpadSetting;

namespace {

constexpr std::uint32_t kId = 0x80000042;

// Global because the hook is a plain function that carries no state; SetUp empties it so that
// texts do not leak between tests.
std::vector<QString> g_boxes;
int RecordBox(const QString& text, const QString&, unsigned) {
    g_boxes.push_back(text);
    return pavix::IDOK;
}

class CalibrationDialogs : public ::testing::Test {
  protected:
    void SetUp() override {
        dlgtest::App();
        g_boxes.clear();
        pavix::SetMessageBoxHook(&RecordBox);
        // A fatal failure in SetUp makes the framework skip the test body, so no test runs without
        // its broadcaster.
        ASSERT_TRUE(bc.Create());
    }
    void TearDown() override { pavix::SetMessageBoxHook(nullptr); }

    // Declared before the broadcaster so that it is constructed first and destroyed last.
    dlgtest::PrivateSession session;
    Broadcaster bc;
};

QRgb At(const QImage& image, QPoint p) {
    // Drops the alpha byte, so expected colours built with qRgb, which sets alpha to 255, have to
    // be masked the same way.
    return image.pixel(p) & 0xFFFFFF;
}

} // namespace

TEST(CalibrationPadMask, OnlyPureRedCornerPixelsAreCut) {
    QImage picture(698, 452, QImage::Format_ARGB32);
    // With red everywhere, position alone decides for untouched pixels; the three changed ones lie
    // inside corner areas and test the colour rule, where even 254 or a blue of 1 is enough to be
    // kept.
    picture.fill(QColor(255, 0, 0));
    picture.setPixel(5, 5, qRgb(254, 0, 0));
    picture.setPixel(30, 30, qRgb(255, 0, 1));
    picture.setPixel(680, 440, qRgb(40, 40, 40));
    const QRegion mask = CDlgTouchpadSetting::CornerMask(picture);
    struct Case {
        QPoint p;
        bool kept;
    };
    // The corner areas cover 0 to 30 at the left and top, and the last 30 pixels at the right and
    // bottom: 698 - 30 = 668 and 452 - 30 = 422. The red centre at 349, 226 stays because it is
    // outside them.
    const Case cases[] = {
        {{0, 0}, false},     {{30, 0}, false},      {{0, 30}, false}, {{668, 0}, false},
        {{697, 451}, false}, {{0, 421 + 1}, false}, {{5, 5}, true},   {{30, 30}, true},
        {{680, 440}, true},  {{31, 0}, true},       {{667, 0}, true}, {{0, 421}, true},
        {{349, 226}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mask.contains(c.p), c.kept) << c.p.x() << "," << c.p.y();
}

TEST_F(CalibrationDialogs, PadDialogShapesItsPictureAndDrawsTheFirstDotLit) {
    CDlgTouchpadSetting dlg;
    EXPECT_EQ(dlg.windowTitle(), pavix::LoadString(pavix::IDS_CALIBRATION_TITLE));
    EXPECT_EQ(dlg.size(), QSize(698, 452));
    EXPECT_FALSE(dlg.mask().contains(QPoint(0, 0)));
    EXPECT_FALSE(dlg.mask().contains(QPoint(697, 451)));
    EXPECT_TRUE(dlg.mask().contains(QPoint(30, 30))) << "the body inside the rounded corner";
    EXPECT_TRUE(dlg.mask().contains(QPoint(349, 226)));

    ASSERT_TRUE(dlg.IsListening());
    const QImage& frame = dlg.BackBuffer();
    EXPECT_EQ(At(frame, {202, 120}), qRgb(64, 255, 64) & 0xFFFFFF) << "current dot, lit";
    EXPECT_EQ(At(frame, {202, 120 - 15}), qRgb(64, 192, 64) & 0xFFFFFF) << "its cross";
    // Listed in tapping order after the top left dot: bottom left, bottom right, top right.
    for (QPoint other : {QPoint(202, 330), QPoint(590, 330), QPoint(590, 120)})
        EXPECT_EQ(At(frame, other), qRgb(64, 64, 64) & 0xFFFFFF) << other.x() << "," << other.y();
}

TEST_F(CalibrationDialogs, PadDialogEndsWithTheRecordFromFourBroadcastTaps) {
    pavix::TestClock clock(100000);
    // Heap-allocated because the finished handler deletes it; the QPointer turns null at that
    // moment, which the end of the test waits for.
    QPointer<CDlgTouchpadSetting> dlg = new CDlgTouchpadSetting;
    int result = -1;
    QObject::connect(dlg, &QDialog::finished, [&](int r) {
        result = r;
        dlg->deleteLater(); // as the program does: the record is read first
    });
    pavix::PadCalibration cal;
    // The record is copied out here, since the dialog no longer exists when the values are
    // checked. deleteLater waits for the event loop, so the dialog is still alive in this handler.
    QObject::connect(dlg, &QDialog::accepted, [&] { cal = dlg->Result(); });
    dlg->open();
    ASSERT_TRUE(bc.WaitClients(1));

    const std::array<QPoint, 4> corners = {QPoint(1000, 900), QPoint(1010, 7000),
                                           QPoint(9000, 7050), QPoint(8990, 880)};
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(bc.Tap(kId, corners[i].x(), corners[i].y()));
        if (i < 3) {
            // The tap has to be handled before the clock moves, as the pad dialog accepts a
            // further corner only 2000 ms after the last one. The fourth tap ends the dialog, so
            // there is no next index to wait for.
            ASSERT_TRUE(WaitUntil([&] { return dlg->Taps().CurrentIndex() == i + 1; })) << i;
            clock.Advance(2000);
        }
    }
    ASSERT_TRUE(WaitUntil([&] { return result != -1; }));
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(cal.deviceId, kId);
    // The left edge is (1000 + 1010) / 2 = 1005 and the right edge (9000 + 8990) / 2 = 8995. The
    // four heights are kept separately, in tapping order.
    EXPECT_EQ((std::array{cal.X[0], cal.X[1], cal.X[2], cal.X[3]}),
              (std::array{1005, 8995, 1024, 1024}));
    EXPECT_EQ((std::array{cal.Y[0], cal.Y[1], cal.Y[2], cal.Y[3]}),
              (std::array{900, 7000, 7050, 880}));
    ASSERT_TRUE(WaitUntil([&] { return dlg.isNull(); }));
    EXPECT_TRUE(bc.WaitClients(0)) << "the closed dialog unregistered";
}

TEST_F(CalibrationDialogs, BoardDialogWarnsOfASecondDeviceAndEndsAfterNineTaps) {
    CDlgTouchBoardSetting dlg;
    int result = -1;
    QObject::connect(&dlg, &QDialog::finished, [&](int r) { result = r; });
    dlg.open();
    ASSERT_TRUE(dlg.IsListening());
    // A broadcast sent before the dialog has registered would have no receiver, and the tap would
    // be lost.
    ASSERT_TRUE(bc.WaitClients(1));

    const QSize screen = dlg.ScreenSize();
    const QImage shown = dlg.grab().toImage();
    const QPoint origin = dlg.geometry().topLeft();
    // Target positions are in screen coordinates while the grabbed image starts at the dialog's
    // corner, hence the subtraction.
    EXPECT_EQ(At(shown, CDlgTouchBoardSetting::TargetPosition(0, screen) - origin),
              qRgb(64, 255, 64) & 0xFFFFFF);
    EXPECT_EQ(At(shown, CDlgTouchBoardSetting::TargetPosition(4, screen) - origin),
              At(shown, QPoint(2, 2)))
        << "later crosses are not drawn yet";
    // The last target sits at nine tenths of each side, with 922.5 and 690.3 cut to whole pixels.
    EXPECT_EQ(CDlgTouchBoardSetting::TargetPosition(8, QSize(1025, 767)), QPoint(922, 690));

    auto grid = [](int k) { return QPoint(500 + 4000 * (k % 3), 400 + 3000 * (k / 3)); };
    ASSERT_TRUE(bc.Tap(kId, grid(0).x(), grid(0).y()));
    ASSERT_TRUE(bc.Tap(kId, grid(1).x(), grid(1).y()));
    ASSERT_TRUE(WaitUntil([&] { return dlg.Taps().CurrentIndex() == 2; }));

    // One event from a foreign id is enough to trigger the warning; no pen-up follows it.
    ASSERT_TRUE(bc.transceiver.SendTrackEventToAllClient(0x80000099, 1, 1, 1, 1));
    ASSERT_TRUE(WaitUntil([&] { return !g_boxes.empty(); }));
    EXPECT_EQ(g_boxes[0], pavix::LoadString(pavix::IDS_OTHER_BOARD_FOUND));
    EXPECT_EQ(dlg.Taps().CurrentIndex(), 1);
    EXPECT_EQ(dlg.Taps().DeviceId(), kId);
    for (int i = 0; i < 5; ++i) // the answered box is reported from the event loop
        QCoreApplication::processEvents();

    // Starts at 1 because the restart keeps the first target's tap. No clock steps are needed, as
    // the board has no waiting time between taps.
    for (int k = 1; k < 9; ++k)
        ASSERT_TRUE(bc.Tap(kId, grid(k).x(), grid(k).y()));
    ASSERT_TRUE(WaitUntil([&] { return result != -1; }));
    EXPECT_EQ(result, QDialog::Accepted);
    const pavix::BoardCalibration cal = dlg.Result();
    EXPECT_EQ(cal.deviceId, kId);
    // Columns 500, 4500, 8500 pushed out by a quarter; rows 400, 3400, 6400 likewise.
    EXPECT_EQ((std::array{cal.X[0], cal.X[1], cal.X[2]}), (std::array{0, 4500, 9500}));
    EXPECT_EQ((std::array{cal.Y[0], cal.Y[1], cal.Y[2]}), (std::array{0, 3400, 7150}));
}

// Does not use the fixture, whose SetUp would create a broadcaster.
TEST(CalibrationDialogsAlone, WithoutABroadcasterTheDialogsCanOnlyBeCancelled) {
    dlgtest::App();
    dlgtest::PrivateSession session;
    CDlgTouchpadSetting pad;
    EXPECT_FALSE(pad.IsListening());
    EXPECT_FALSE(pad.mask().contains(QPoint(0, 0))) << "the picture still shows";
    CDlgTouchBoardSetting board;
    EXPECT_FALSE(board.IsListening());
    for (QDialog* dlg : std::initializer_list<QDialog*>{&pad, &board}) {
        int result = -1;
        QObject::connect(dlg, &QDialog::finished, [&](int r) { result = r; });
        dlg->open();
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        // sendEvent delivers before it returns, so the result can be checked without waiting.
        QCoreApplication::sendEvent(dlg, &escape);
        EXPECT_EQ(result, QDialog::Rejected);
    }
}
