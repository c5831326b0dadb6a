// Undo and redo of strokes, erasing and clears; the bounded history; the
// whiteboard's pages with their own drawing and history.
#include "OverlayTestSupport.h"

#include "overlay/CUndoHistory.h"
#include "overlay/CWhiteboardPages.h"
#include "overlay/CWndMsg.h"
#include "overlay/HotKeyActions.h"
#include "overlay/OverlayGeometry.h"

#include <QKeyEvent>
#include <QPainter>
#include <QTemporaryDir>
#include <QWindow>

namespace pavix::overlay::test {
namespace {

// Both colours are written without alpha, since Rgb() masks the top byte away before a comparison.
constexpr QRgb kGrey = 0x646464u; // the test screen
constexpr QRgb kRed = 0xFF0000u;

// ---- sequences over the overlay --------------------------------------------

enum class Op { StrokeA, StrokeB, StrokeC, Erase, Clear, Undo, Redo };

// One row of the table: the steps to run, then what must hold after the last of them. The flags a,
// b and c are read at x = 300 on the heights of strokes A, B and C.
struct Sequence {
    const char* name;
    std::vector<Op> ops;
    bool a, b, c; // which strokes are to be seen at the end
    bool canUndo, canRedo;
};

// GoogleTest finds this by argument lookup and prints the sequence's name in a failure, where it
// would otherwise dump the bytes of the struct.
void PrintTo(const Sequence& seq, std::ostream* os) {
    *os << seq.name;
}

// Runs one sequence of steps through the overlay's own mouse and command handlers, so the history
// is filled the way a user fills it rather than by direct calls.
class UndoSequenceTest : public OverlayFixture, public ::testing::WithParamInterface<Sequence> {
  protected:
    // Three horizontal red strokes at different heights; the eraser goes over A.
    void Run(Op op) {
        switch (op) {
        case Op::StrokeA:
            // The strokes lie 200 pixels apart, so no stroke reaches the pixel by which another
            // one is judged.
            Stroke({{100, 100}, {300, 100}, {500, 100}});
            break;
        case Op::StrokeB:
            Stroke({{100, 300}, {300, 300}, {500, 300}});
            break;
        case Op::StrokeC:
            Stroke({{100, 500}, {300, 500}, {500, 500}});
            break;
        case Op::Erase:
            // The eraser only covers x = 250 to 350 of stroke A, which is enough to clear the
            // probe at x = 300. The red pencil is picked again afterwards so that a later stroke
            // in the sequence would draw instead of erase.
            Command(ID_ERASER);
            Stroke({{250, 100}, {300, 100}, {350, 100}});
            Command(ID_RED_PENCIL);
            break;
        case Op::Clear:
            O().ClearDrawing();
            break;
        case Op::Undo:
            O().Undo();
            break;
        case Op::Redo:
            O().Redo();
            break;
        }
    }
};

TEST_P(UndoSequenceTest, LeavesExpectedPixels) {
    const Sequence& seq = GetParam();
    // Each sequence runs over the screen and then over the whiteboard on the same overlay, so the
    // second pass also depends on TurnOff() leaving no drawing or history from the first.
    for (const int mode : {ID_RED_PENCIL, ID_WHITEBOARD}) {
        SCOPED_TRACE(mode == ID_WHITEBOARD ? "whiteboard" : "screen");
        if (mode == ID_WHITEBOARD) {
            Command(ID_WHITEBOARD);
            Command(ID_RED_PENCIL);
        } else {
            Command(ID_RED_PENCIL);
        }
        // Taken after the mode and tool are set, because those decide what lies under the strokes.
        const QImage untouched = O().Canvas().copy();
        for (const Op op : seq.ops)
            Run(op);
        const QImage& canvas = O().Canvas();
        // Comparing two booleans checks both directions: a stroke that should be gone fails the
        // test just as a missing one does.
        EXPECT_EQ(Rgb(canvas, 300, 100) == kRed, seq.a);
        EXPECT_EQ(Rgb(canvas, 300, 300) == kRed, seq.b);
        EXPECT_EQ(Rgb(canvas, 300, 500) == kRed, seq.c);
        EXPECT_EQ(O().CanUndo(), seq.canUndo);
        EXPECT_EQ(O().CanRedo(), seq.canRedo);
        // The window shows exactly the canvas again.
        EXPECT_EQ(O().Shown(), canvas);
        // The three probes would miss leftovers elsewhere, so here the whole picture is compared.
        // ClearUndoRedo also ends with no stroke in view, but its clear can still be undone, so it
        // skips this check.
        if (!seq.a && !seq.b && !seq.c && !O().CanUndo()) { // back at the very start
            EXPECT_EQ(canvas, untouched);
        }
        O().TurnOff();
    }
}

// The expected values follow from the steps. In NewStrokeDropsRedo, B is undone and C is drawn,
// which discards B's redo; the final Redo then does nothing, leaving A and C with canRedo false.
// UndoAll asks for three undos after two strokes, so the last one must be harmless. The names
// become part of the test names, so they must be unique and hold only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Overlay, UndoSequenceTest,
    ::testing::Values(
        Sequence{"UndoLast", {Op::StrokeA, Op::StrokeB, Op::Undo}, true, false, false, true, true},
        Sequence{"UndoAll",
                 {Op::StrokeA, Op::StrokeB, Op::Undo, Op::Undo, Op::Undo},
                 false,
                 false,
                 false,
                 false,
                 true},
        Sequence{"Redo",
                 {Op::StrokeA, Op::StrokeB, Op::Undo, Op::Undo, Op::Redo},
                 true,
                 false,
                 false,
                 true,
                 true},
        Sequence{"NewStrokeDropsRedo",
                 {Op::StrokeA, Op::StrokeB, Op::Undo, Op::StrokeC, Op::Redo},
                 true,
                 false,
                 true,
                 true,
                 false},
        Sequence{"ClearThenUndo",
                 {Op::StrokeA, Op::StrokeB, Op::Clear, Op::Undo},
                 true,
                 true,
                 false,
                 true,
                 true},
        Sequence{"ClearUndoRedo",
                 {Op::StrokeA, Op::Clear, Op::Undo, Op::Redo},
                 false,
                 false,
                 false,
                 true,
                 false},
        Sequence{
            "EraseThenUndo", {Op::StrokeA, Op::Erase, Op::Undo}, true, false, false, true, true},
        Sequence{"EraseIsOneStep", {Op::StrokeA, Op::Erase}, false, false, false, true, false},
        Sequence{"NothingToUndo", {Op::Undo, Op::Redo}, false, false, false, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A step counts only if pixels changed. Otherwise the user would press undo and see nothing
// happen.
TEST_F(OverlayFixture, NothingChangedIsNoStep) {
    Command(ID_RED_PENCIL);
    O().OnLButtonDown({200, 200}); // a click draws nothing
    O().OnLButtonUp({200, 200});
    Command(ID_ERASER);
    // Erasing here puts back the pixels that are already there. The single check below covers both
    // this and the click, as either one would leave something to undo.
    Stroke({{600, 600}, {620, 600}}); // over the untouched snapshot
    EXPECT_FALSE(O().CanUndo());
}

// Saved steps belong to the picture they were drawn on. Once the mode swaps that picture, undoing
// them would paint old pixels into a different one, so the history has to go with it.
TEST_F(OverlayFixture, ModeChangeEndsHistory) {
    Command(ID_RED_PENCIL);
    Stroke({{100, 100}, {300, 100}});
    ASSERT_TRUE(O().CanUndo());
    Command(ID_WHITEBOARD); // the snapshot gives way to the sheet
    EXPECT_FALSE(O().CanUndo());
    Command(ID_RED_PENCIL);
    Stroke({{100, 200}, {300, 200}});
    ASSERT_TRUE(O().CanUndo());
    Command(ID_WHITEBOARD); // off
    EXPECT_FALSE(O().CanUndo());
    Command(ID_RED_PENCIL); // a new snapshot
    EXPECT_FALSE(O().CanUndo());
    // This point lay on the first stroke, so grey shows that the new snapshot carries nothing over
    // from the earlier drawing.
    EXPECT_EQ(Rgb(O().Canvas(), 200, 100), kGrey);
    O().Undo(); // changes nothing
    EXPECT_EQ(Rgb(O().Canvas(), 200, 100), kGrey);
}

TEST_F(OverlayFixture, UndoKeysAndMenuItems) {
    Command(ID_RED_PENCIL);
    // Collects the two items in menu order with their enabled state, so one comparison covers
    // presence, order and state together. An empty result means that the menu has neither item.
    auto undoItems = [this] {
        std::vector<std::pair<int, bool>> found;
        for (const OverlayMenuItem& item : O().ContextMenuItems())
            if (item.id == ID_MENU_UNDO || item.id == ID_MENU_REDO)
                found.push_back({item.id, item.enabled});
        return found;
    };
    using Items = std::vector<std::pair<int, bool>>;
    EXPECT_EQ(undoItems(), (Items{{ID_MENU_UNDO, false}, {ID_MENU_REDO, false}}));
    Stroke({{100, 100}, {300, 100}});
    EXPECT_EQ(undoItems(), (Items{{ID_MENU_UNDO, true}, {ID_MENU_REDO, false}}));

    EXPECT_TRUE(O().OnKeyDown(Qt::Key_Z, Qt::ControlModifier));
    EXPECT_EQ(Rgb(O().Canvas(), 200, 100), kGrey);
    EXPECT_EQ(undoItems(), (Items{{ID_MENU_UNDO, false}, {ID_MENU_REDO, true}}));
    EXPECT_TRUE(O().OnKeyDown(Qt::Key_Y, Qt::ControlModifier));
    EXPECT_EQ(Rgb(O().Canvas(), 200, 100), kRed);
    EXPECT_EQ(O().Pen().color & 0xFFFFFFu, kRed) << "Ctrl+Y is not the yellow key";
    // Undone once more so that Ctrl+Shift+Z on the next line has a step to bring back.
    O().OnKeyDown(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(O().OnKeyDown(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier));
    EXPECT_EQ(Rgb(O().Canvas(), 200, 100), kRed);

    // The menu commands; the colour pencil's menu has the items too, the eraser's not.
    EXPECT_TRUE(O().OnCommand(ID_MENU_UNDO));
    EXPECT_EQ(Rgb(O().Canvas(), 200, 100), kGrey);
    EXPECT_TRUE(O().OnCommand(ID_MENU_REDO));
    EXPECT_EQ(Rgb(O().Canvas(), 200, 100), kRed);
    Command(ID_COLOR_PENCIL);
    // Changing the tool within the same mode keeps the history, unlike a mode change: the red
    // stroke can still be undone with the colour pencil in hand.
    EXPECT_EQ(undoItems(), (Items{{ID_MENU_UNDO, true}, {ID_MENU_REDO, false}}));
    Command(ID_ERASER);
    EXPECT_TRUE(undoItems().empty());
}

// The button stays down throughout, so Undo() has to close the unfinished stroke as a step, take
// it back, and leave the stroke able to continue.
TEST_F(OverlayFixture, UndoInTheMiddleOfAStroke) {
    Command(ID_RED_PENCIL);
    Stroke({{100, 100}, {300, 100}});
    O().OnLButtonDown({100, 300});
    for (const QPoint p : {QPoint(100, 300), QPoint(300, 300)}) {
        m_clock.Advance(10);
        O().OnMouseMove(p);
    }
    O().Undo(); // the part drawn so far is the step undone
    EXPECT_EQ(Rgb(O().Canvas(), 200, 300), kGrey);
    EXPECT_EQ(Rgb(O().Canvas(), 200, 100), kRed);
    m_clock.Advance(10);
    // After the undo, the move to x = 500 only sets a new starting point; the next one draws from
    // 500 to 700. That is why x = 400 must be grey and x = 600 red below.
    O().OnMouseMove({500, 300}); // goes on from here, without the undone line
    m_clock.Advance(10);
    O().OnMouseMove({700, 300});
    O().OnLButtonUp({700, 300});
    EXPECT_EQ(Rgb(O().Canvas(), 400, 300), kGrey);
    EXPECT_EQ(Rgb(O().Canvas(), 600, 300), kRed);
}

// ---- the history on its own ------------------------------------------------

QImage Sheet(int w, int h) {
    // QImage equality also compares the format, so pictures that are to be compared in these tests
    // share this one.
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    return image;
}

// A line drawn as the overlay draws, naming the rectangle first.
void Line(CUndoHistory& history, QImage& image, QPoint from, QPoint to, QColor color) {
    // Touch() comes before the painting because the history needs the old pixels. The pen is 8
    // wide, so it reaches 4 pixels beyond the line, and the margin of 6 leaves room for smoothed
    // edges. normalized() handles lines that run up or to the left. Near a border the rectangle
    // may stick out of the image.
    history.Touch(image, QRect(from, to).normalized().adjusted(-6, -6, 6, 6));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, 8, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(from, to);
}

// The line's bounding box is about 1700 x 900, some 74 percent of the 1920 x 1080 picture. Staying
// below a tenth, both in repainted area and in memory, is possible only if the history works with
// the small pieces that the line crosses.
TEST(UndoHistory, UndoRepaintsOnlyTheStrokesTiles) {
    CUndoHistory history;
    QImage image = Sheet(1920, 1080);
    // A diagonal: its bounding box is most of the screen, its tiles are not.
    Line(history, image, {100, 100}, {1800, 1000}, Qt::blue);
    ASSERT_TRUE(history.EndStep(image));
    const QRegion changed = history.Undo(image);
    qint64 area = 0;
    // The rectangles of a QRegion do not overlap, so their areas can simply be added.
    for (const QRect& r : changed)
        area += qint64(r.width()) * r.height();
    EXPECT_GT(area, 0);
    EXPECT_LT(area, 1920 * 1080 / 10);
    EXPECT_EQ(image, Sheet(1920, 1080));
    // Measured after the undo, so it covers what the history holds for a step waiting to be
    // redone.
    EXPECT_LT(history.MemoryBytes(), std::size_t(1920 * 1080 * 4 / 10));
}

TEST(UndoHistory, MemoryBoundDropsOldestFirst) {
    // 2 MiB is little more than one full 800 x 600 picture at 4 bytes a pixel (1,920,000 bytes),
    // so 120 long lines cannot all be kept.
    constexpr std::size_t kLimit = 2u << 20;
    CUndoHistory history(kLimit);
    QImage image = Sheet(800, 600);
    // states[n] is the picture after n steps, with the blank sheet at index 0.
    std::vector<QImage> states{image.copy()};
    for (int i = 0; i < 120; ++i) {
        // Slope and colour vary with i, so neighbouring states differ and an undo that stops one
        // step off would show.
        Line(history, image, {10, 5 + i * 5}, {790, 5 + (i * 37) % 590}, QColor(i * 2, 0, 0));
        history.EndStep(image);
        states.push_back(image.copy());
        EXPECT_LE(history.MemoryBytes(), kLimit);
    }
    const int kept = history.UndoCount();
    EXPECT_GT(kept, 5);
    EXPECT_LT(kept, 120) << "the bound never took effect";
    for (int i = 0; i < kept; ++i)
        history.Undo(image);
    // With, say, 30 steps kept, 30 undos lead from states[120] back to states[90]; the 90 dropped
    // steps can no longer be taken back.
    EXPECT_FALSE(history.CanUndo());
    // The oldest steps are the ones gone: what is left is their drawing.
    EXPECT_EQ(image, states[120 - kept]);
}

TEST(UndoHistory, StepsFollowTheCanvasToAnotherSize) {
    // From 100 x 70 (edge tiles cut on both axes) to smaller, larger and mixed
    // sizes: each undo or redo gives the earlier picture carried over the
    // same way, with what the canvas gained left as it was.
    for (const QSize to : {QSize(60, 40), QSize(140, 90), QSize(60, 90), QSize(140, 40)}) {
        CUndoHistory history;
        QImage image = Sheet(100, 70);
        std::vector<QImage> states{image.copy()};
        Line(history, image, {5, 5}, {95, 65}, Qt::blue);
        history.EndStep(image);
        states.push_back(image.copy());
        Line(history, image, {95, 5}, {5, 65}, Qt::red);
        history.EndStep(image);
        states.push_back(image.copy());
        Line(history, image, {50, 0}, {50, 69}, Qt::black);
        history.EndStep(image);
        states.push_back(image.copy());
        // The canvas is now at states[2], with two steps to undo and one to redo, so the resize
        // has to convert both sides of the history.
        history.Undo(image); // one step waits to be redone
        QImage fill(to, QImage::Format_ARGB32_Premultiplied);
        // No line uses green and the sheet is white, so any write into the area gained by the
        // resize would show.
        fill.fill(Qt::green);
        // Builds the expected picture for a state with the same call that resizes the canvas
        // below, so both follow one rule for what is kept.
        const auto carried = [&](int state) { return KeepTopLeft(states[state], fill); };
        image = KeepTopLeft(image, fill);
        // Resize() is given the canvas at its new size, so the canvas has to be changed first.
        history.Resize(image);
        const std::string at = std::to_string(to.width()) + "x" + std::to_string(to.height());
        history.Undo(image);
        EXPECT_EQ(image, carried(1)) << at;
        history.Undo(image);
        EXPECT_EQ(image, carried(0)) << at;
        EXPECT_FALSE(history.CanUndo()) << at;
        // The third redo is the step that was already waiting when the size changed.
        for (int state : {1, 2, 3}) {
            history.Redo(image);
            EXPECT_EQ(image, carried(state)) << at << " redo to " << state;
        }
    }
}

TEST(UndoHistory, PagesShareOneBudget) {
    // 1 MiB is less than one 640 x 480 page at 4 bytes a pixel (1,228,800 bytes), so three pages
    // of 40 lines each must compete for it.
    constexpr std::size_t kLimit = 1u << 20;
    CWhiteboardPages pages(kLimit);
    const QImage sheet = Sheet(640, 480);
    QImage canvas = sheet.copy();
    for (int page = 0; page < 3; ++page) {
        for (int i = 0; i < 40; ++i) {
            Line(pages.History(), canvas, {10, 10 + i * 11}, {630, 470 - i * 11}, Qt::black);
            pages.History().EndStep(canvas);
            // The budget spans all pages, so it is enforced here on the set of pages after each
            // step and not by one page's history alone.
            pages.TrimHistories();
        }
        // Turns only after the first two pages, so the third stays in view with its newest steps
        // when the budget is checked.
        if (page < 2) {
            ASSERT_EQ(pages.Next(canvas, sheet), CWhiteboardPages::Turn::Added);
        }
    }
    EXPECT_LE(pages.HistoryBytes(), kLimit);
    EXPECT_TRUE(pages.History().CanUndo()) << "the newest steps stay";
    pages.Previous(canvas, sheet);
    pages.Previous(canvas, sheet);
    EXPECT_FALSE(pages.History().CanUndo()) << "the first page's steps were the oldest";
}

// ---- whiteboard pages ------------------------------------------------------

class PagesTest : public OverlayFixture {
  protected:
    // The whiteboard is opened before the pencil is picked, so each test starts on page 1 with a
    // red pencil that draws on the sheet.
    void SetUp() override {
        Build(1000, 750);
        Command(ID_WHITEBOARD);
        Command(ID_RED_PENCIL);
    }
    QString Message() { return O().MessageWindow()->Text(); }
    bool Page(Qt::Key key) { return O().OnKeyDown(key, Qt::NoModifier); }
};

TEST_F(PagesTest, EachPageKeepsItsDrawingAndHistory) {
    // The background without strokes serves as the model of an empty page in the comparisons
    // below.
    const QImage sheet = O().Background().copy();
    Stroke({{100, 100}, {300, 100}});
    Stroke({{100, 200}, {300, 200}});
    EXPECT_TRUE(Page(Qt::Key_PageDown));
    EXPECT_EQ(Message(), "Page 2 of 2");
    EXPECT_EQ(O().MessageWindow()->TimeoutMs(), 1000);
    EXPECT_EQ(O().Canvas(), sheet) << "a new page is blank and ruled";
    EXPECT_EQ(O().Shown(), O().Canvas());
    EXPECT_FALSE(O().CanUndo());
    Stroke({{100, 400}, {300, 400}});

    // Saving saves the page in view.
    QTemporaryDir dir;
    const QString path = dir.filePath("page2.png");
    ASSERT_TRUE(O().SavePictureTo(path));
    const QImage saved(path);
    EXPECT_GT(qRed(saved.pixel(200, 400)), 200);
    // The green channel tells the two apart: it is zero in the red stroke and full on white paper.
    EXPECT_GT(qGreen(saved.pixel(200, 100)), 200) << "page 1's stroke is not on page 2";

    EXPECT_TRUE(Page(Qt::Key_PageUp));
    EXPECT_EQ(Message(), "Page 1 of 2");
    EXPECT_EQ(Rgb(O().Canvas(), 200, 100), kRed);
    EXPECT_EQ(Rgb(O().Canvas(), 200, 400), 0xFFFFFFu);
    O().Undo(); // page 1's last stroke
    EXPECT_EQ(Rgb(O().Canvas(), 200, 200), 0xFFFFFFu);
    EXPECT_EQ(Rgb(O().Canvas(), 200, 100), kRed);

    Page(Qt::Key_PageDown);
    EXPECT_EQ(Rgb(O().Canvas(), 200, 400), kRed);
    // Page 2 has a single stroke, so one undo must bring back the bare sheet and leave nothing
    // more to undo, although page 1 still has a step of its own.
    O().Undo();
    EXPECT_EQ(O().Canvas(), sheet);
    EXPECT_FALSE(O().CanUndo());
    Page(Qt::Key_PageUp);
    O().Redo(); // page 1's history survived the trip
    EXPECT_EQ(Rgb(O().Canvas(), 200, 200), kRed);
}

TEST_F(PagesTest, FirstPageAndPageLimit) {
    // The key counts as handled on the first page even though there is no page to turn to.
    EXPECT_TRUE(Page(Qt::Key_PageUp));
    EXPECT_EQ(O().Pages().Current(), 0);
    EXPECT_EQ(O().Pages().Count(), 1);
    // 49 presses from the first page make 50 pages. Current() counts from 0, so the last page is
    // 49 there but 50 in the message.
    for (int i = 0; i < 49; ++i)
        Page(Qt::Key_PageDown);
    EXPECT_EQ(Message(), "Page 50 of 50");
    Stroke({{100, 100}, {300, 100}});
    Page(Qt::Key_PageDown);
    EXPECT_EQ(O().Pages().Count(), 50);
    EXPECT_EQ(O().Pages().Current(), 49);
    EXPECT_TRUE(Message().contains("50")) << Message().toStdString();
    EXPECT_NE(Message(), "Page 50 of 50") << "the 51st says so";
    EXPECT_EQ(Rgb(O().Canvas(), 200, 100), kRed) << "and stays on its page";
    // A fresh whiteboard starts again with one page.
    Command(ID_WHITEBOARD);
    // The command toggles: the first call closes the whiteboard with its 50 pages and this one
    // opens a new one.
    Command(ID_WHITEBOARD);
    EXPECT_EQ(O().Pages().Count(), 1);
}

TEST_F(OverlayFixture, PageKeysOutsideWhiteboardAreUntouched) {
    Command(ID_RED_PENCIL);
    const QImage before = O().Canvas().copy();
    // False means the overlay did not take the key.
    EXPECT_FALSE(O().OnKeyDown(Qt::Key_PageDown, Qt::NoModifier));
    EXPECT_FALSE(O().OnKeyDown(Qt::Key_PageUp, Qt::NoModifier));
    EXPECT_EQ(O().Canvas(), before);
}

TEST_F(PagesTest, TabletPageKeysTurnPagesWithoutResizingTheTool) {
    // A tablet page key reaches the overlay twice: as its hot-key code and
    // as the Page Up or Down key the receiver sends with it.
    const auto tabletKey = [this](int code, Qt::Key key) {
        O().OnHotKeyCode(code);
        Page(key);
    };
    tabletKey(ACTION_PAGE_DOWN, Qt::Key_PageDown);
    tabletKey(ACTION_PAGE_DOWN, Qt::Key_PageDown);
    // Two presses must move two pages, from 0 to 2, although each arrives twice; acting on both
    // arrivals would end on page 4.
    EXPECT_EQ(O().Pages().Current(), 2);
    EXPECT_EQ(O().Pen().width, 8);
    tabletKey(ACTION_PAGE_UP, Qt::Key_PageUp);
    EXPECT_EQ(O().Pages().Current(), 1);
    EXPECT_EQ(O().Pen().width, 8);
    Command(ID_COLOR_PENCIL);
    tabletKey(ACTION_PAGE_UP, Qt::Key_PageUp);
    // The colour pencil keeps its own width, so it needs its own check that turning the page
    // leaves it alone.
    EXPECT_EQ(O().ColorPencil().MaxWidth(), 10);

    // Over the screen the same keys change the width, as they always did.
    Command(ID_WHITEBOARD);
    Command(ID_RED_PENCIL);
    ASSERT_EQ(O().Mode(), MODE_SCREEN);
    tabletKey(ACTION_PAGE_DOWN, Qt::Key_PageDown);
    // One press takes the width from 8 to 6 here, where the plain Page Down key is not handled and
    // the hot-key code does the work.
    EXPECT_EQ(O().Pen().width, 6);
}

TEST_F(PagesTest, KeyPressesReachTheOverlayThroughItsWindow) {
    // The tablet's page keys are synthesised key presses: they go to the
    // focused window, which hands them to its focus object.
    QWindow* window = O().windowHandle();
    // windowHandle() is null until the widget has a native window, and the events below need one
    // to be sent to.
    ASSERT_NE(window, nullptr);
    Stroke({{100, 100}, {300, 100}});
    for (const auto& [key, mods, text] :
         {std::tuple{Qt::Key_PageDown, Qt::NoModifier, "Page 2 of 2"},
          std::tuple{Qt::Key_PageUp, Qt::NoModifier, "Page 1 of 2"}}) {
        QKeyEvent press(QEvent::KeyPress, key, mods);
        // sendEvent() delivers the event before it returns, so the message can be read at once
        // without running the event loop.
        QCoreApplication::sendEvent(window, &press);
        EXPECT_EQ(Message(), text);
    }
    QKeyEvent undo(QEvent::KeyPress, Qt::Key_Z, Qt::ControlModifier);
    QCoreApplication::sendEvent(window, &undo);
    // Down and then up has led back to page 1, so Ctrl+Z finds the stroke drawn there before the
    // page was turned.
    EXPECT_EQ(Rgb(O().Canvas(), 200, 100), 0xFFFFFFu);
}

} // namespace
} // namespace pavix::overlay::test
