// Shapes dragged out and notes typed on the overlay: the pixels each leaves
// (Shift keeping lines straight and shapes regular), the rubber band that
// only the window shows, one undo step each, and the overlay numbers that
// choose them.
#include "overlay/HotKeyActions.h"
#include "overlay/OverlayTestSupport.h"
#include "support/ScreenRun.h"

#include <QKeyEvent>

namespace pavix::overlay::test {
namespace {

constexpr QRgb kInkBlue = 0xFF0000FFu;

// Blue ink over the white sheet, antialiased edges counted when mostly ink.
bool IsInk(QRgb rgb) {
    return qRed(rgb) < 110 && qGreen(rgb) < 110 && qBlue(rgb) > 200;
}
bool IsSheet(QRgb rgb) {
    return qRed(rgb) > 200 && qGreen(rgb) > 200 && qBlue(rgb) > 200;
}

class OverlayShapesTest : public OverlayFixture {
  protected:
    // The whiteboard with a blue pen 4 wide, then the tool.
    void Board(int command) {
        Command(ID_WHITEBOARD);
        O().Pen().color = kInkBlue;
        O().Pen().width = 4;
        Command(command);
    }
    void Drag(QPoint from, QPoint to, bool shift = false) {
        O().OnShiftChanged(shift);
        O().OnLButtonDown(from);
        const QPoint mid = (from + to) / 2;
        O().OnMouseMove(mid);
        O().OnMouseMove(to);
        O().OnLButtonUp(to);
        O().OnShiftChanged(false);
    }
    QRgb At(int x, int y) { return O().Canvas().pixel(x, y); }
    // Keys as the window gets them (ASCII: the key code is the upper-case letter).
    void Type(const QString& text) {
        for (const QChar c : text) {
            QKeyEvent key(QEvent::KeyPress, c.toUpper().unicode(), Qt::NoModifier, QString(c));
            QCoreApplication::sendEvent(&O(), &key);
        }
    }
    // The box around the blue pixels of the canvas.
    QRect InkBox() {
        QRect box;
        for (int y = 0; y < O().Height(); ++y)
            for (int x = 0; x < O().Width(); ++x)
                if (IsInk(At(x, y)))
                    box |= QRect(x, y, 1, 1);
        return box;
    }
};

// Each shape from (120, 120) to (320, 220), a box 200 x 100 (grid lines at
// 50 i + 1 are kept clear of the probes).
TEST_F(OverlayShapesTest, EachShapeLeavesItsPixelsAsOneUndoStep) {
    const struct {
        int command;
        std::vector<QPoint> ink, sheet;
    } cases[] = {
        {ID_LINE, {{220, 170}, {123, 122}, {318, 219}}, {{220, 125}, {125, 215}, {315, 125}}},
        // The head: wider than the line near the point, the line alone further back.
        {ID_ARROW, {{220, 170}, {312, 212}, {307, 219}}, {{215, 177}, {125, 215}, {325, 224}}},
        {ID_RECTANGLE,
         {{120, 170}, {320, 170}, {220, 120}, {220, 220}, {120, 120}, {320, 220}},
         {{220, 170}, {125, 125}, {315, 215}}},
        {ID_ELLIPSE,
         {{220, 120}, {220, 220}, {120, 170}, {320, 170}},
         {{220, 170}, {123, 123}, {317, 217}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        Board(c.command);
        O().ClearAllPages();
        Drag({120, 120}, {320, 220});
        for (const QPoint p : c.ink)
            EXPECT_TRUE(IsInk(At(p.x(), p.y()))) << p.x() << "," << p.y();
        for (const QPoint p : c.sheet)
            EXPECT_TRUE(IsSheet(At(p.x(), p.y()))) << p.x() << "," << p.y();
        EXPECT_EQ(O().Shown().pixel(220, 120), At(220, 120)); // the window shows it
        EXPECT_EQ(O().Pages().History().UndoCount(), 1);
        O().Undo();
        EXPECT_EQ(InkBox(), QRect());
        O().Redo();
        EXPECT_TRUE(IsInk(At(c.ink[0].x(), c.ink[0].y())));
        O().TurnOff();
    }
}

TEST_F(OverlayShapesTest, ShiftKeepsLinesAtFortyFiveDegreesAndShapesRegular) {
    const struct {
        int command;
        QPoint to;
        QRect box; // where the ink lies, within a pixel or two
    } cases[] = {
        {ID_LINE, {320, 140}, {118, 118, 205, 5}},        // flat
        {ID_LINE, {135, 320}, {118, 118, 5, 205}},        // upright
        {ID_LINE, {300, 280}, {118, 118, 175, 175}},      // diagonal, length kept
        {ID_RECTANGLE, {320, 180}, {118, 118, 205, 205}}, // square
        {ID_ELLIPSE, {180, 320}, {118, 118, 205, 205}},   // round
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to.x() * 1000 + c.to.y());
        Board(c.command);
        O().ClearAllPages();
        Drag({120, 120}, c.to, true);
        const QRect box = InkBox();
        EXPECT_LE(std::abs(box.left() - c.box.left()), 2);
        EXPECT_LE(std::abs(box.top() - c.box.top()), 2);
        EXPECT_LE(std::abs(box.width() - c.box.width()), 4) << box.width();
        EXPECT_LE(std::abs(box.height() - c.box.height()), 4) << box.height();
        O().TurnOff();
    }
}

TEST_F(OverlayShapesTest, TheRubberBandIsOnTheWindowOnlyUntilTheRelease) {
    Board(ID_RECTANGLE);
    O().OnLButtonDown({120, 120});
    O().OnMouseMove({320, 220});
    EXPECT_TRUE(IsInk(O().Shown().pixel(220, 220)));
    EXPECT_TRUE(IsSheet(At(220, 220))); // not drawn yet
    O().OnMouseMove({220, 170});
    EXPECT_TRUE(IsSheet(O().Shown().pixel(220, 220))); // the band moved on
    EXPECT_TRUE(IsInk(O().Shown().pixel(170, 170)));
    // Shift pressed in the middle of the drag squares the band at once.
    QKeyEvent shift(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
    QCoreApplication::sendEvent(&O(), &shift);
    EXPECT_TRUE(IsInk(O().Shown().pixel(170, 220)));
    QKeyEvent letGo(QEvent::KeyRelease, Qt::Key_Shift, Qt::NoModifier);
    QCoreApplication::sendEvent(&O(), &letGo);
    EXPECT_TRUE(IsSheet(O().Shown().pixel(170, 220)));
    EXPECT_FALSE(O().CanRedo());
    EXPECT_EQ(O().Pages().History().UndoCount(), 0);
    O().OnLButtonUp({220, 170});
    EXPECT_TRUE(IsInk(At(170, 170)));
    EXPECT_TRUE(IsSheet(At(170, 220)));
    EXPECT_EQ(O().Shown(), O().Canvas());

    // A click without a drag draws nothing and keeps no step.
    O().OnLButtonDown({400, 400});
    O().OnLButtonUp({400, 400});
    EXPECT_EQ(O().Pages().History().UndoCount(), 1);
}

TEST_F(OverlayShapesTest, ShapesDrawOverTheScreenInItsColourAndWidth) {
    Command(ID_ARROW); // from off: screen mode with the arrow
    EXPECT_EQ(O().Mode(), MODE_SCREEN);
    EXPECT_EQ(O().Tool(), TOOL_ARROW);
    O().Pen().color = 0xFF00FF00u;
    O().Pen().width = 14;
    const QImage before = O().Canvas();
    Drag({100, 400}, {600, 400});
    EXPECT_EQ(Rgb(O().Canvas(), 300, 406), 0x00FF00u); // 14 wide
    EXPECT_EQ(Rgb(O().Canvas(), 300, 412), Rgb(before, 300, 412));
    EXPECT_EQ(O().ScreenHistory().UndoCount(), 1);
    O().Undo();
    EXPECT_EQ(O().Canvas(), before);
    O().OnHotKeyCode(ACTION_PAGE_DOWN); // the tablet's smaller key thins the shapes' pen
    EXPECT_EQ(O().Pen().width, 12);
}

TEST_F(OverlayShapesTest, ATypedNoteIsDrawnInThePenColourAndEnterEndsIt) {
    Board(ID_TEXT);
    O().OnLButtonDown({200, 300});
    O().OnLButtonUp({200, 300});
    ASSERT_TRUE(O().Note().Placed());
    Type(QStringLiteral("H"));
    const QImage one = O().Canvas();
    Type(QStringLiteral("i!"));
    const QRect box = InkBox();
    EXPECT_GE(box.left(), 199);
    EXPECT_GE(box.top(), 300);
    EXPECT_LT(box.bottom(), 300 + CTextNote::PixelSize(4) + 10);
    EXPECT_GT(box.width(), 10);
    EXPECT_EQ(O().Shown().pixel(box.center()), At(box.center().x(), box.center().y()));
    // Backspace takes letters back to the very pixels.
    EXPECT_TRUE(O().OnNoteKey(Qt::Key_Backspace, QString()));
    EXPECT_TRUE(O().OnNoteKey(Qt::Key_Backspace, QString()));
    EXPECT_EQ(O().Note().Text(), QStringLiteral("H"));
    EXPECT_EQ(O().Canvas(), one);

    EXPECT_TRUE(O().OnNoteKey(Qt::Key_Return, QString()));
    EXPECT_FALSE(O().Note().Placed());
    EXPECT_EQ(O().Pages().History().UndoCount(), 1);             // the note is one step
    EXPECT_FALSE(O().OnNoteKey(Qt::Key_X, QStringLiteral("x"))); // ended: keys go on as before
    EXPECT_EQ(O().Canvas(), one);
    EXPECT_EQ(O().Shown(), O().Canvas()); // the caret has gone
    O().Undo();
    EXPECT_EQ(InkBox(), QRect());
}

TEST_F(OverlayShapesTest, EscapeLeavesNothingAndANewClickEndsTheNote) {
    Board(ID_TEXT);
    const QImage sheet = O().Canvas();
    O().OnLButtonDown({200, 300});
    O().OnLButtonUp({200, 300});
    Type(QStringLiteral("gone"));
    EXPECT_NE(O().Canvas(), sheet);
    EXPECT_TRUE(O().OnNoteKey(Qt::Key_Escape, QString()));
    EXPECT_EQ(O().Canvas(), sheet);
    EXPECT_EQ(O().Shown(), sheet);
    EXPECT_FALSE(O().CanUndo());

    // Typed letters are the note's, not the colour keys; a click elsewhere keeps it.
    O().OnLButtonDown({200, 300});
    O().OnLButtonUp({200, 300});
    Type(QStringLiteral("RGB"));
    EXPECT_EQ(O().Pen().color, kInkBlue);
    O().OnLButtonDown({200, 500});
    O().OnLButtonUp({200, 500});
    EXPECT_EQ(O().Pages().History().UndoCount(), 1);
    EXPECT_FALSE(InkBox().isEmpty());
    EXPECT_LT(InkBox().bottom(), 500);
}

TEST_F(OverlayShapesTest, TheNoteGrowsWithThePenWidthAndIsSavedWithThePage) {
    int heights[2] = {};
    const int widths[2] = {0, 14};
    for (int i = 0; i < 2; ++i) {
        Board(ID_TEXT);
        O().ClearAllPages();
        O().Pen().width = widths[i];
        O().OnLButtonDown({100, 100});
        Type(QStringLiteral("Hd"));
        O().OnNoteKey(Qt::Key_Enter, QString());
        heights[i] = InkBox().height();
        O().TurnOff();
    }
    EXPECT_GE(heights[0], 8);
    EXPECT_GT(heights[1], heights[0] * 2);

    // Turned away with the page and back: the note is part of it.
    Board(ID_TEXT);
    O().OnLButtonDown({100, 100});
    Type(QStringLiteral("Page"));
    O().NextPage(); // ends the note first
    EXPECT_FALSE(O().Note().Placed());
    EXPECT_EQ(InkBox(), QRect());
    O().PreviousPage();
    EXPECT_FALSE(InkBox().isEmpty());
}

// Whole pictures only, so that it holds at any pixel ratio (see below).
TEST_F(OverlayShapesTest, NotesAndShapesGiveThePixelsBackOnThisScreen) {
    pavix::test::ReportScreen();
    Board(ID_TEXT);
    const QImage sheet = O().Canvas();
    O().OnLButtonDown({203, 301});
    O().OnLButtonUp({203, 301});
    Type(QStringLiteral("W"));
    const QImage one = O().Canvas();
    Type(QStringLiteral("x"));
    EXPECT_NE(O().Canvas(), one);
    EXPECT_TRUE(O().OnNoteKey(Qt::Key_Backspace, QString()));
    EXPECT_EQ(O().Canvas(), one);
    EXPECT_TRUE(O().OnNoteKey(Qt::Key_Escape, QString()));
    EXPECT_EQ(O().Canvas(), sheet);
    EXPECT_EQ(O().Shown(), sheet);

    Command(ID_ELLIPSE);
    Drag({151, 133}, {407, 298});
    EXPECT_NE(O().Canvas(), sheet);
    EXPECT_EQ(O().Shown(), O().Canvas());
    O().Undo();
    EXPECT_EQ(O().Canvas(), sheet);
}

TEST(OverlayShapesOnScreens, ScaledScreensGiveThePixelsBackToo) {
    pavix::test::ExpectCasesPassOnScreens(
        QStringLiteral("OverlayShapesTest.NotesAndShapesGiveThePixelsBackOnThisScreen"),
        {{QSize(2560, 1600), 2.0}, {QSize(1600, 1000), 1.25}});
}

TEST_F(OverlayShapesTest, OverlayNumbersChooseTheShapesAndTheNote) {
    const struct {
        int number, tool;
    } cases[] = {{OVERLAY_LINE, TOOL_LINE},
                 {OVERLAY_ARROW, TOOL_ARROW},
                 {OVERLAY_RECTANGLE, TOOL_RECTANGLE},
                 {OVERLAY_ELLIPSE, TOOL_ELLIPSE},
                 {OVERLAY_TEXT, TOOL_TEXT}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        O().OnOverlayCommand(c.number);
        O().FinishScreenMode();
        EXPECT_EQ(O().Mode(), MODE_SCREEN);
        EXPECT_EQ(O().Tool(), c.tool);
        O().OnOverlayCommand(c.number); // its own number again: off, as the pens
        EXPECT_EQ(O().Mode(), MODE_OFF);
    }
    O().OnOverlayCommand(OVERLAY_TEXT + 1);
    EXPECT_EQ(O().Mode(), MODE_OFF);
}

} // namespace
} // namespace pavix::overlay::test
