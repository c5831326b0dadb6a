// The parameter dialog opened by the overlay's Parameter setting command:
// what the presses pick, what OK reads, and what reaches the overlay.
#include "overlay/CDlgMivoSetting.h"
#include "overlay/OverlayTestSupport.h"
#include "platform/Screen.h"
#include "support/ScreenRun.h"
#include "widgets/CButtonEx.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTest>

namespace pavix::overlay::test {
namespace {

using D = CDlgMivoSetting; // the dialog's control ids

// Drives the dialog as a user would: Open() sends the overlay's command, Drag() and Click() send
// mouse events in dialog coordinates, and the cases then compare the dialog's own values with the
// overlay's. The open dialog is found through the static OpenDialog(), so one left behind by a
// case would still be there for the next; TearDown() therefore ends it.
class ParameterDialogTest : public OverlayFixture {
  protected:
    void TearDown() override {
        if (CDlgMivoSetting* d = CDlgMivoSetting::OpenDialog())
            d->reject();
        // Qt carries out a deleteLater() only when its event is delivered, and no event loop runs
        // between cases, so the deletion is forced here for all receivers.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    CDlgMivoSetting& Open() {
        O().OnCommand(ID_PARAMETER_SETTING);
        CDlgMivoSetting* d = CDlgMivoSetting::OpenDialog();
        // EXPECT rather than ASSERT, because gtest's fatal checks can only be used in functions
        // returning void.
        EXPECT_NE(d, nullptr);
        return *d;
    }
    // A press at one point and the release at another, with the mouse moved
    // between (the dialog follows the drag).
    static void Drag(CDlgMivoSetting& d, QPoint from, QPoint to) {
        // Both global points are worked out before the first event, as the dialog may move during
        // the drag and mapToGlobal() would then answer differently. With the dialog at (175, 93),
        // a drag from (225, 225) to (325, 205) runs from (400, 318) to (500, 298) on the screen, a
        // move of (100, -20).
        const QPoint g = d.mapToGlobal(from);
        const QPoint gTo = d.mapToGlobal(to);
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(from), QPointF(g), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&d, &press);
        // As Qt has it for moves, no button caused the event but the left one is listed as held;
        // without that the move would not look like a drag.
        QMouseEvent move(QEvent::MouseMove, QPointF(to), QPointF(gTo), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(&d, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(to), QPointF(gTo), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&d, &release);
    }
    // Still sends a move event, but of length zero, so a click never reaches the drag distance.
    static void Click(CDlgMivoSetting& d, QPoint at) { Drag(d, at, at); }
};

TEST_F(ParameterDialogTest, OpensCentredWithTheSkinSizeAndTheControlsInPlace) {
    CDlgMivoSetting& d = Open();
    EXPECT_TRUE(d.isVisible());
    EXPECT_FALSE(d.SkinPending());
    // Integer division: the free height is 750 - 563 = 187, which puts the top at 93, and the left
    // is at 350 / 2 = 175.
    EXPECT_EQ(d.geometry(), QRect((1000 - 650) / 2, (750 - 563) / 2, 650, 563));
    EXPECT_EQ(d.Control(D::IDC_PEN_GROUP)->geometry(), QRect(53, 135, 363, 343));
    EXPECT_EQ(d.Control(D::IDC_MAG_WIDTH)->geometry(), QRect(501, 161, 84, 18));
    EXPECT_EQ(d.Button(D::IDC_OK)->geometry(), QRect(182, 486, 100, 40));
    EXPECT_EQ(d.Button(D::IDC_CANCEL)->text(), "Cancel");
    EXPECT_EQ(d.List(D::IDC_MAG_TYPE)->count(), 3);
    EXPECT_EQ(d.List(D::IDC_MAG_TYPE)->itemText(0), "Full Screen");
    EXPECT_EQ(d.List(D::IDC_LAMP_TYPE)->itemText(1), "Ellipse");
}

TEST_F(ParameterDialogTest, SwatchPickedByThePressPointEvenAfterADrag) {
    O().OnCommand(ID_RED_PENCIL);
    CDlgMivoSetting& d = Open();
    // Swatch 6 is row 1, column 2; the drag ends far from it.
    const QPoint start = d.pos();
    Drag(d, QPoint(225, 225), QPoint(325, 205));
    EXPECT_EQ(d.pos(), start + QPoint(100, -20)) << "the dialog follows the drag";
    Drag(d, QPoint(225, 225), QPoint(600, 60));
    // The mask drops the alpha byte of the QRgb, leaving only red, green and blue to compare.
    EXPECT_EQ(d.Pen().color & 0xFFFFFFu, 0x808080u);
    EXPECT_TRUE(SameRgb(O().Pen().color, qRgb(255, 0, 0))) << "only OK hands values back";
    d.Button(D::IDC_OK)->click();
    EXPECT_TRUE(SameRgb(O().Pen().color, qRgb(128, 128, 128)));
    EXPECT_EQ(O().CursorId(), IDC_PEN_GREY);
    // OpenDialog() is already null when click() returns, before any deferred deletion has been
    // delivered.
    EXPECT_EQ(CDlgMivoSetting::OpenDialog(), nullptr);
}

TEST_F(ParameterDialogTest, ThicknessAndEraserCellsAndMisses) {
    CDlgMivoSetting& d = Open();
    const PenSettings before = d.Pen();
    Click(d, QPoint(40, 40)); // on the skin, no cell
    EXPECT_EQ(d.Pen().width, before.width);
    EXPECT_EQ(d.Pen().color, before.color);
    Click(d, QPoint(225, 365)); // thickness row 1, column 2
    EXPECT_EQ(d.Pen().width, 12);
    // The cell's edge counts as inside: its centre is at (105, 325), so this pixel is 18 to the
    // left and 18 up. The width of 0 it gives is a real choice and reaches the overlay as such.
    Click(d, QPoint(87, 307)); // the first cell's top-left pixel
    EXPECT_EQ(d.Pen().width, 0);
    Click(d, QPoint(285, 435)); // eraser cell 3
    EXPECT_EQ(d.Pen().eraserSize, 3);
    d.Button(D::IDC_OK)->click();
    EXPECT_EQ(O().Pen().width, 0);
    EXPECT_EQ(O().Pen().eraserSize, 3);
}

TEST_F(ParameterDialogTest, PaintsSwatchesSelectionAndExample) {
    // Colour, width and eraser size, set before Open() because the dialog takes its values when it
    // opens.
    O().Pen() = {qRgb(0, 0, 255), 12, 1};
    CDlgMivoSetting& d = Open();
    const QImage shot = d.grab().toImage();
    EXPECT_EQ(Rgb(shot, 225, 225), 0x808080u); // swatch 6
    // Sampled 16 pixels from the centre towards the corner, still inside the cell but clear of the
    // line drawn through its middle, so only the background colour is read.
    EXPECT_EQ(Rgb(shot, 225 - 16, 365 - 16), 0x00FFFFu) << "selected thickness cell";
    EXPECT_EQ(Rgb(shot, 105 - 16, 325 - 16), 0xFFFFFFu) << "unselected cell";
    EXPECT_EQ(Rgb(shot, 225, 365), 0x000000u); // its 12-pixel line
    EXPECT_EQ(Rgb(shot, 105 - 16, 435 - 16), 0x00FFFFu) << "eraser cell 1";
    EXPECT_EQ(Rgb(shot, 365, 300), 0x0000FFu); // the example in the pen's colour
    EXPECT_EQ(Rgb(shot, 356, 300), 0xFFFFFFu); // the white behind it
}

TEST_F(ParameterDialogTest, AllThirteenValuesGoInAndComeBackOnOk) {
    // Three pen values, six for the magnifier and four for the lamp. Scale and type are list index
    // + 1 (scale 3 shows as index 2), and transparency goes in steps of 20 (60 shows as index 3).
    O().Pen() = {qRgb(0, 128, 0), 6, 1};
    O().Magnifier().Settings() = {300, 200, 3, 60, 2, 4};
    O().FocusLamp().Settings() = {250, 150, 2, 5};
    CDlgMivoSetting& d = Open();
    EXPECT_EQ(d.Edit(D::IDC_MAG_WIDTH)->text(), "300");
    EXPECT_EQ(d.Edit(D::IDC_MAG_HEIGHT)->text(), "200");
    EXPECT_EQ(d.List(D::IDC_MAG_SCALE)->currentIndex(), 2);
    EXPECT_EQ(d.List(D::IDC_MAG_TRANS)->currentIndex(), 3);
    EXPECT_EQ(d.List(D::IDC_MAG_TYPE)->currentIndex(), 1);
    EXPECT_EQ(d.Edit(D::IDC_LAMP_WIDTH)->text(), "250");
    EXPECT_EQ(d.Edit(D::IDC_LAMP_HEIGHT)->text(), "150");
    EXPECT_EQ(d.List(D::IDC_LAMP_TYPE)->currentIndex(), 1);

    d.Edit(D::IDC_MAG_WIDTH)->setText("abc");
    d.Edit(D::IDC_MAG_HEIGHT)->setText("-40");
    d.List(D::IDC_MAG_SCALE)->setCurrentIndex(3);
    d.List(D::IDC_MAG_TRANS)->setCurrentIndex(5);
    d.List(D::IDC_MAG_TYPE)->setCurrentIndex(0);
    d.Edit(D::IDC_LAMP_WIDTH)->setText("90");
    d.Edit(D::IDC_LAMP_HEIGHT)->setText("");
    d.List(D::IDC_LAMP_TYPE)->setCurrentIndex(0);
    d.Button(D::IDC_OK)->click();

    const MagnifierSettings& m = O().Magnifier().Settings();
    EXPECT_EQ(m.width, 0);
    EXPECT_EQ(m.height, -40); // taken as typed
    EXPECT_EQ(m.scale, 4);
    EXPECT_EQ(m.transparency, 100);
    EXPECT_EQ(m.type, 1);
    // The drag handle goes through the dialog too: the 4 put in must come back even though nothing
    // here edited it.
    EXPECT_EQ(m.grabbedHandle, 4);
    const FocusLampSettings& l = O().FocusLamp().Settings();
    EXPECT_EQ(l.width, 90);
    EXPECT_EQ(l.height, 0);
    EXPECT_EQ(l.type, 1);
    EXPECT_EQ(l.grabbedHandle, 5);
    // No cell was pressed, so OK returns the pen exactly as it went in.
    EXPECT_EQ(O().Pen().width, 6);
    EXPECT_EQ(O().Pen().eraserSize, 1);
    EXPECT_TRUE(SameRgb(O().Pen().color, qRgb(0, 128, 0)));
}

// The whole text must be a number, apart from blanks around it, or the result is 0: "12x" is not
// cut to 12, and a value outside the int range is not clamped to the nearest limit.
TEST_F(ParameterDialogTest, ReadDecimalTakesOnlyWholeNumbers) {
    const std::pair<const char*, int> cases[] = {{"42", 42},
                                                 {" 42 ", 42},
                                                 {"-7", -7},
                                                 {"+5", 5},
                                                 {"", 0},
                                                 {"abc", 0},
                                                 {"12x", 0},
                                                 {"-", 0},
                                                 {"2147483647", 2147483647},
                                                 {"-2147483648", -2147483647 - 1},
                                                 {"2147483648", 0},
                                                 {"99999999999", 0}};
    for (auto [text, value] : cases)
        EXPECT_EQ(CDlgMivoSetting::ReadDecimal(text), value) << text;
}

TEST_F(ParameterDialogTest, CancelReadsNothingAndChangesNothing) {
    // Copies, not references, so that the checks after Cancel compare against the values from
    // before.
    const MagnifierSettings magnifier = O().Magnifier().Settings();
    const QRgb colour = O().Pen().color;
    CDlgMivoSetting& d = Open();
    Click(d, QPoint(105, 185)); // swatch 0
    d.Edit(D::IDC_MAG_WIDTH)->setText("123");
    d.Button(D::IDC_CANCEL)->click();
    EXPECT_EQ(O().Pen().color, colour);
    EXPECT_EQ(O().Magnifier().Settings().width, magnifier.width);
    EXPECT_EQ(CDlgMivoSetting::OpenDialog(), nullptr);
}

TEST_F(ParameterDialogTest, OnlyOneDialogAtATimeForAllOverlays) {
    CDlgMivoSetting& d = Open();
    O().OnCommand(ID_PARAMETER_SETTING);
    EXPECT_EQ(CDlgMivoSetting::OpenDialog(), &d);
    CDlgTeach other(QRect(0, 0, 300, 200));
    other.Create();
    other.OnCommand(ID_PARAMETER_SETTING);
    EXPECT_EQ(CDlgMivoSetting::OpenDialog(), &d);
    // The second overlay must not even have made a dialog of its own that stays hidden.
    EXPECT_EQ(other.findChildren<CDlgMivoSetting*>().size(), 0);

    d.Button(D::IDC_CANCEL)->click();
    // Delivers the dialog's own deletion; d must not be used after this.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(O().findChildren<CDlgMivoSetting*>().size(), 0) << "the dialog deletes itself";
    // The overlay refused before may open one now. As a local, it is destroyed before TearDown()
    // runs and takes this dialog with it.
    other.OnCommand(ID_PARAMETER_SETTING);
    EXPECT_NE(CDlgMivoSetting::OpenDialog(), nullptr);
}

TEST_F(ParameterDialogTest, EnterEscapeAndCloseDoNotEndIt) {
    CDlgMivoSetting& d = Open();
    // Catches an end by accept(), reject() or done(), even if the dialog were shown again
    // afterwards.
    QSignalSpy finished(&d, &QDialog::finished);
    d.Edit(D::IDC_MAG_WIDTH)->setFocus();
    for (QWidget* target :
         {static_cast<QWidget*>(d.Edit(D::IDC_MAG_WIDTH)), static_cast<QWidget*>(&d),
          static_cast<QWidget*>(d.Button(D::IDC_OK))}) {
        QTest::keyClick(target, Qt::Key_Return);
        QTest::keyClick(target, Qt::Key_Enter);
        // QDialog normally turns Escape into reject(). The key has to be stopped without disabling
        // reject() itself, which TearDown() calls to end the dialog.
        QTest::keyClick(target, Qt::Key_Escape);
        QTest::keyClick(target, Qt::Key_F4, Qt::AltModifier);
    }
    // close() returns false when the widget ignores its close event.
    EXPECT_FALSE(d.close());
    EXPECT_EQ(finished.count(), 0);
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(CDlgMivoSetting::OpenDialog(), &d);
}

TEST_F(ParameterDialogTest, OverlayGoneBeforeTheDialogEnds) {
    CDlgMivoSetting& d = Open();
    // A QPointer turns null when its object is destroyed, so the deletion can be checked without
    // touching the dangling d.
    QPointer<CDlgMivoSetting> dialog(&d);
    m_overlay.reset(); // takes its child dialog with it
    EXPECT_TRUE(dialog.isNull());
    // The static pointer has to be cleared on destruction as well as on OK and Cancel, or the next
    // command would find a dead dialog and open none.
    EXPECT_EQ(CDlgMivoSetting::OpenDialog(), nullptr);
    Build(400, 300);
    O().OnCommand(ID_PARAMETER_SETTING);
    EXPECT_NE(CDlgMivoSetting::OpenDialog(), nullptr);
}

TEST_F(ParameterDialogTest, ATapDoesNotMoveTheDialogADragDoes) {
    CDlgMivoSetting& d = Open();
    const QPoint start = d.pos();
    // With a drag distance of 10, the first drag covers 5 + 1 pixels and stays a tap, while the
    // second covers exactly 10 and already counts as a drag.
    const int far = QApplication::startDragDistance();
    // A tap on swatch 6 that wobbles: picked, and the dialog stays.
    Drag(d, QPoint(225, 225), QPoint(225 + far / 2, 225 + 1));
    EXPECT_EQ(d.pos(), start);
    EXPECT_EQ(d.Pen().color & 0xFFFFFFu, 0x808080u);
    Drag(d, QPoint(105, 185), QPoint(105 + far, 185));
    // The dialog moves by the full distance from the press point; the pixels spent reaching the
    // threshold are not lost.
    EXPECT_EQ(d.pos(), start + QPoint(far, 0));
    EXPECT_EQ(d.Pen().color & 0xFFFFFFu, 0x800000u) << "swatch 0, from the press point";
}

TEST_F(ParameterDialogTest, StaysOnTheWorkAreaWhereverItIsDragged) {
    CDlgMivoSetting& d = Open();
    const QRect area = O().WorkAreaRect();
    // Dragged down far past the bottom edge: OK and Cancel stay reachable.
    Drag(d, QPoint(40, 40), QPoint(40, 40 + 2000));
    EXPECT_TRUE(area.contains(d.geometry()));
    EXPECT_EQ(d.geometry().bottom(), area.bottom());
    // A control's geometry is relative to the dialog, so it is shifted by the dialog's position
    // before it is compared with the work area.
    EXPECT_TRUE(area.contains(d.Button(D::IDC_OK)->geometry().translated(d.pos())));
    // Moved off by the window system (a move of its own, or an Alt drag):
    // back on the work area once the move has come to rest.
    d.move(area.right() - 100, area.bottom() - 50);
    // The correction comes some time after the move, so events are processed until it has
    // happened, for at most two seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return area.contains(d.geometry()); }, 2000));
    // Pushed back only as far as needed: the corner ends flush with the work area's, not centred
    // again.
    EXPECT_EQ(d.geometry().bottomRight(), area.bottomRight());
}

// The dialog fits a work area smaller than its skin by being drawn smaller
// as a whole: every control stays inside it, with its text whole, and the
// presses still find their cells.
void ExpectDialogFits(CDlgMivoSetting& d, const QRect& area) {
    const QRect frame = d.geometry();
    EXPECT_TRUE(area.contains(frame)) << frame.width() << "x" << frame.height();
    const qreal s = d.Scale();
    // One scale serves both directions, so the skin keeps its proportions; the pixel of tolerance
    // is for rounding to whole pixels.
    EXPECT_NEAR(frame.width(), 650 * s, 1);
    EXPECT_NEAR(frame.height(), 563 * s, 1);
    for (int id : {D::IDC_OK, D::IDC_CANCEL, D::IDC_PEN_GROUP, D::IDC_LAMP_GROUP, D::IDC_MAG_TYPE,
                   D::IDC_LAMP_HEIGHT}) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(d.rect().contains(d.Control(id)->geometry()));
    }
    EXPECT_NEAR(d.Button(D::IDC_OK)->geometry().top(), 486 * s, 1);
    for (int id : {D::IDC_MAG_SCALE, D::IDC_MAG_TRANS, D::IDC_MAG_TYPE, D::IDC_LAMP_TYPE}) {
        QComboBox* list = d.List(id);
        QStyleOptionComboBox option;
        option.initFrom(list);
        option.editable = false;
        // The text has less room than the whole box, which also holds the arrow and frame, so the
        // style is asked for the part that shows the text.
        const QRect field = list->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                          QStyle::SC_ComboBoxEditField, list);
        for (int i = 0; i < list->count(); ++i)
            EXPECT_GE(field.width(), list->fontMetrics().horizontalAdvance(list->itemText(i)))
                << "\"" << list->itemText(i).toStdString() << "\" is cut at " << s;
    }
    for (const QLabel* label : d.findChildren<QLabel*>())
        EXPECT_GE(label->width(), label->sizeHint().width()) << label->text().toStdString();
    for (const QPushButton* button : d.findChildren<QPushButton*>())
        EXPECT_GE(button->width(), button->fontMetrics().horizontalAdvance(button->text()))
            << button->text().toStdString();
}

TEST_F(ParameterDialogTest, FitsSmallAndScaledWorkAreas) {
    const QRect areas[] = {
        {0, 0, 1280, 720},   // as designed
        {0, 30, 1280, 690},  // below a panel
        {0, 0, 960, 540},    // 1920 x 1080 at 200 %
        {0, 24, 960, 516},   // the same under a panel
        {0, 0, 640, 360},    // 1280 x 720 at 200 %, XWayland at scale 2
        {1920, 0, 800, 500}, // a second screen
    };
    for (const QRect& area : areas) {
        SCOPED_TRACE(testing::Message() << area.width() << "x" << area.height());
        // Made directly with a work area instead of through the overlay's command, so SetValues()
        // has to supply what the command would have.
        CDlgMivoSetting d(area);
        d.SetValues(O().Pen(), O().Magnifier().Settings(), O().FocusLamp().Settings());
        d.show();
        ExpectDialogFits(d, area);
        // The scale is exactly 1 only where the skin's height fits: 720 and 690 do, while 540,
        // 516, 500 and 360 do not. The one area narrower than 650 is also too low, so height alone
        // decides here.
        EXPECT_EQ(d.Scale() == 1.0, area.height() >= 563);
        // Swatch 6 and thickness cell 6 (width 12), pressed where they are drawn.
        const qreal s = d.Scale();
        // The press point is scaled like the drawing: at 0.8, swatch 6 is pressed at (180, 180).
        Click(d, (QPointF(225, 225) * s).toPoint());
        Click(d, (QPointF(225, 365) * s).toPoint());
        EXPECT_EQ(d.Pen().color & 0xFFFFFFu, 0x808080u);
        EXPECT_EQ(d.Pen().width, 12);
        const QImage shot = d.grab().toImage();
        EXPECT_EQ(Rgb(shot, int(225 * s), int(225 * s)), 0x808080u) << "swatch drawn there";
        d.reject();
    }
}

// On the screen this program runs on: run again below on the screens where
// the dialog once ran off the bottom.
TEST_F(ParameterDialogTest, FitsThisScreen) {
    pavix::test::ReportScreen();
    // Replaces the fixture's overlay with one the size of this screen's work area, so the dialog
    // has to fit the real screen.
    Build(PenWorkArea().width(), PenWorkArea().height());
    CDlgMivoSetting& d = Open();
    ExpectDialogFits(d, PenWorkArea());
}

TEST(ParameterDialogOnScreens, FitsEverySizeAndScale) {
    // The name must match the case above exactly, so rename both together. Each entry is a screen
    // size and a scale: 1920 x 1080 at 2 leaves 960 x 540, and 1280 x 720 at 2 leaves 640 x 360,
    // both lower than the 563-pixel skin.
    pavix::test::ExpectCasesPassOnScreens(
        QStringLiteral("ParameterDialogTest.FitsThisScreen"),
        {{{1280, 720}, 1}, {{1920, 1080}, 2}, {{3840, 2160}, 2}, {{1280, 720}, 2}});
}

} // namespace
} // namespace pavix::overlay::test
