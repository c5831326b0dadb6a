// The command state machine, letters and numbers, hot keys and the
// tablet's task-switch key.
#include "OverlayTestSupport.h"
#include "overlay/HotKeyActions.h"

#include <QKeyEvent>

namespace pavix::overlay::test {
namespace {

// Steps below 0 are not commands: the toggle key and the "U" key.
constexpr int kToggle = -1;
constexpr int kKeyU = -2;

// One row of the state table: the steps run in order and the last three fields are the state
// expected after the final step. Only that end state is compared, so a row says nothing about the
// states in between.
struct Transition {
    const char* name;
    std::vector<int> steps;
    int mode;
    int tool;
    int active;
};

class OverlayStateMachine : public OverlayFixture,
                            public ::testing::WithParamInterface<Transition> {};

// Runs one row. Steps of 0 and above go through Command(); the two negative ones call the toggle
// and key handlers directly, because they have no command number.
TEST_P(OverlayStateMachine, EndsInExpectedState) {
    const Transition& t = GetParam();
    for (int step : t.steps) {
        if (step == kToggle)
            O().ToggleActive();
        else if (step == kKeyU)
            O().OnKeyDown(Qt::Key_U, Qt::NoModifier);
        else
            Command(step);
        // Completes a pending switch to screen mode, so that the next step meets a settled
        // overlay. It runs after every step, also after those that end in off or whiteboard mode,
        // and must leave these modes as they are. Commands arriving during the wait are covered by
        // ScreenSettle below.
        O().FinishScreenMode();
    }
    EXPECT_EQ(O().Mode(), t.mode);
    EXPECT_EQ(O().Tool(), t.tool);
    EXPECT_EQ(O().IsActive(), t.active);
    // Visibility follows the mode alone. The tool outlives the overlay: RedTwiceTurnsOff ends
    // hidden with TOOL_PEN still selected.
    EXPECT_EQ(O().isVisible(), t.mode != MODE_OFF);
}

// The rule behind most rows: repeating a tool's command turns screen mode off, but on the
// whiteboard it changes nothing. The blank screen is the exception there, since its second press
// brings back the earlier tool: whiteboard, magnifier, blank, blank ends with the magnifier. A pen
// counts as the same one whatever its alpha, so red, U, red turns off just like red, red.
const Transition kTransitions[] = {
    {"RedOnce", {ID_RED_PENCIL}, MODE_SCREEN, TOOL_PEN, 1},
    {"RedTwiceTurnsOff", {ID_RED_PENCIL, ID_RED_PENCIL}, MODE_OFF, TOOL_PEN, 0},
    {"BlueAfterRedStaysOn", {ID_RED_PENCIL, ID_BLUE_PENCIL}, MODE_SCREEN, TOOL_PEN, 1},
    {"RedAfterTranslucentRedIsSamePen",
     {ID_RED_PENCIL, kKeyU, ID_RED_PENCIL},
     MODE_OFF,
     TOOL_PEN,
     0},
    {"RedTwiceOnWhiteboardStays",
     {ID_WHITEBOARD, ID_RED_PENCIL, ID_RED_PENCIL},
     MODE_WHITEBOARD,
     TOOL_PEN,
     1},
    {"WhiteboardFromScreenStartsColourPencil",
     {ID_ERASER, ID_WHITEBOARD},
     MODE_WHITEBOARD,
     TOOL_COLOR_PENCIL,
     1},
    {"WhiteboardTwiceTurnsOff", {ID_WHITEBOARD, ID_WHITEBOARD}, MODE_OFF, TOOL_COLOR_PENCIL, 0},
    {"BlankTwiceOnWhiteboardReturns",
     {ID_WHITEBOARD, ID_MAGNIFIER, ID_BLANK_SCREEN, ID_BLANK_SCREEN},
     MODE_WHITEBOARD,
     TOOL_MAGNIFIER,
     1},
    {"BlankFromOff", {ID_BLANK_SCREEN}, MODE_SCREEN, TOOL_BLANK_SCREEN, 1},
    {"BlankTwiceTurnsOff", {ID_BLANK_SCREEN, ID_BLANK_SCREEN}, MODE_OFF, TOOL_BLANK_SCREEN, 0},
    {"CurtainTwiceTurnsOff", {ID_CURTAIN, ID_CURTAIN}, MODE_OFF, TOOL_CURTAIN, 0},
    {"CurtainOnWhiteboardStays",
     {ID_WHITEBOARD, ID_CURTAIN, ID_CURTAIN},
     MODE_WHITEBOARD,
     TOOL_CURTAIN,
     1},
    {"ToolChangeStaysOn", {ID_MAGNIFIER, ID_FOCUS_LAMP, ID_ERASER}, MODE_SCREEN, TOOL_ERASER, 1},
    {"EraserTwiceTurnsOff", {ID_ERASER, ID_ERASER}, MODE_OFF, TOOL_ERASER, 0},
    {"ColourPencilTwiceTurnsOff",
     {ID_COLOR_PENCIL, ID_COLOR_PENCIL},
     MODE_OFF,
     TOOL_COLOR_PENCIL,
     0},
    {"ToggleFromOff", {ID_RED_PENCIL, ID_RED_PENCIL, kToggle}, MODE_SCREEN, TOOL_COLOR_PENCIL, 1},
    {"ToggleTwice", {kToggle, kToggle}, MODE_OFF, TOOL_COLOR_PENCIL, 0},
    {"ToggleOffWhiteboard", {ID_WHITEBOARD, kToggle}, MODE_OFF, TOOL_COLOR_PENCIL, 0},
};

// The row's name becomes the end of the test's name, as in EndsInExpectedState/RedOnce. GoogleTest
// therefore needs each name to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Overlay, OverlayStateMachine, ::testing::ValuesIn(kTransitions),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(OverlayFixture, ScreenModeTakesSnapshotAndWhiteboardDiscardsDrawing) {
    Command(ID_RED_PENCIL);
    EXPECT_EQ(m_host.grabs, 1);
    // 0x646464 is the grey of the host's picture at this point, so finding it on the canvas shows
    // that the grab was copied there.
    EXPECT_EQ(Rgb(O().Canvas(), 300, 300), 0x646464u);
    // The stroke runs along y = 300 through x = 300, so the probed pixel lies on its middle line
    // and must be the full pen colour.
    Stroke({{100, 300}, {200, 300}, {400, 300}});
    EXPECT_EQ(Rgb(O().Canvas(), 300, 300), 0xFF0000u);

    Command(ID_WHITEBOARD);
    EXPECT_EQ(Rgb(O().Canvas(), 300, 300), 0xFFFFFFu);
    // Comparing whole pictures shows that no part of the red stroke survived anywhere, which the
    // single pixel above cannot prove.
    EXPECT_EQ(O().Canvas(), O().Background());
    EXPECT_EQ(O().Shown(), O().Canvas());
}

TEST_F(OverlayFixture, ColourPencilCommandResetsWidthAndStamp) {
    // Moving the clock first separates the command's time from the time at which the overlay was
    // built. A stamp left over from construction would then fail the comparison below.
    m_clock.Advance(5000);
    Command(ID_COLOR_PENCIL);
    EXPECT_FLOAT_EQ(O().ColorPencil().Width(), 20.0f);
    EXPECT_EQ(O().ColorPencil().TimeStamp(), m_clock.Now());
}

TEST_F(OverlayFixture, LensCommandsMoveCursorToLensCentre) {
    // The work area starts away from the origin on purpose. The lens centre is (500, 375) inside
    // the overlay, and adding the offset (10, 20) gives the expected (510, 395), so the cursor
    // must be placed in screen coordinates.
    m_overlay = std::make_unique<CDlgTeach>(QRect(10, 20, 1000, 750));
    m_overlay->Create();
    Command(ID_MAGNIFIER);
    // An assertion that stops the test, because back() on an empty list is undefined.
    ASSERT_FALSE(m_injector.Placements().empty());
    EXPECT_EQ(m_injector.Placements().back(), (CursorPoint{510, 395}));
}

// Other programs send these numbers: a renumbered name would break them silently.
TEST(OverlayNumbers, ValuesOtherProgramsSend) {
    // The numbers are written out rather than taken from the enum, so inserting or reordering an
    // enumerator makes this fail.
    const std::pair<OverlayNumber, int> cases[] = {{OVERLAY_WHITEBOARD, 1},
                                                   {OVERLAY_RED_PENCIL, 2},
                                                   {OVERLAY_BLUE_PENCIL, 3},
                                                   {OVERLAY_COLOR_PENCIL, 4},
                                                   {OVERLAY_ERASER, 5},
                                                   {OVERLAY_MAGNIFIER, 6},
                                                   {OVERLAY_FOCUS_LAMP, 7},
                                                   {OVERLAY_BLANK_SCREEN, 8},
                                                   {OVERLAY_CURTAIN, 9},
                                                   {OVERLAY_TIME, 10},
                                                   {OVERLAY_VIDEO, 11},
                                                   {OVERLAY_SAVE_PICTURE, 12},
                                                   {OVERLAY_PARAMETER_SETTING, 13}};
    for (auto [name, value] : cases)
        EXPECT_EQ(static_cast<int>(name), value);
}

TEST_F(OverlayFixture, LettersAndNumbersByValue) {
    O().OnOverlayLetter(QChar(113)); // lower-case q: nothing
    O().OnOverlayCommand(0);
    O().OnOverlayCommand(22);
    EXPECT_EQ(O().Mode(), MODE_OFF);
    EXPECT_TRUE(m_host.controllerCommands.empty());

    // The control letter with code 18 acts only when the second argument is 18 as well. With 17 it
    // is ignored, and with 18 the exit command goes to the controller.
    O().OnOverlayLetter(QChar(18), 17);
    EXPECT_TRUE(m_host.controllerCommands.empty());
    O().OnOverlayLetter(QChar(18), 18);
    EXPECT_EQ(m_host.controllerCommands, std::vector<int>{ID_APP_EXIT});

    O().OnOverlayLetter(QChar('Q'));
    EXPECT_EQ(O().Mode(), MODE_WHITEBOARD);
    O().OnOverlayCommand(2);
    EXPECT_EQ(O().Tool(), TOOL_PEN);
    EXPECT_EQ(O().Pen().color, 0xFFFF0000u);
    // 0x10000 + 3 is 65539, which is handled as 3, the blue pencil.
    O().OnOverlayCommand(0x10000 + 3); // only the low 16 bits count
    EXPECT_EQ(O().Pen().color, 0xFF0000FFu);
    O().OnOverlayLetter(QChar('Y'));
    EXPECT_EQ(O().Tool(), TOOL_MAGNIFIER);
    // Number 1 is the whiteboard's own number, so it turns the whiteboard off even though the
    // magnifier was chosen in between.
    O().OnOverlayCommand(1);
    EXPECT_EQ(O().Mode(), MODE_OFF);
}

TEST_F(OverlayFixture, KeyboardFilterAndLetters) {
    Command(ID_COLOR_PENCIL);
    // A true result means that the key was swallowed. Escape, Return and Alt+F4 must not close the
    // overlay, which the unchanged mode below confirms.
    EXPECT_TRUE(O().OnKeyDown(Qt::Key_Escape, Qt::NoModifier));
    EXPECT_TRUE(O().OnKeyDown(Qt::Key_Return, Qt::NoModifier));
    EXPECT_TRUE(O().OnKeyDown(Qt::Key_F4, Qt::AltModifier));
    EXPECT_EQ(O().Mode(), MODE_SCREEN);

    // G returns false although it has chosen the green pen, so the result does not tell whether a
    // key had an effect.
    EXPECT_FALSE(O().OnKeyDown(Qt::Key_G, Qt::NoModifier));
    EXPECT_EQ(O().Tool(), TOOL_PEN);
    EXPECT_EQ(O().Pen().color, 0xFF00FF00u);
    O().OnKeyDown(Qt::Key_U, Qt::NoModifier);
    // U swaps the alpha FF for 40 and leaves the colour part alone, turning the pen into a
    // translucent marker.
    EXPECT_EQ(O().Pen().color, 0x4000FF00u);
    O().OnKeyDown(Qt::Key_Y, Qt::NoModifier); // keeps the marker's alpha
    EXPECT_EQ(O().Pen().color, 0x40FFFF00u);

    Stroke({{100, 100}, {300, 100}, {500, 100}});
    // The marker blends with the grey below it, so the test only asks for a changed pixel and not
    // for an exact colour.
    EXPECT_NE(Rgb(O().Canvas(), 300, 100), 0x646464u);
    O().OnKeyDown(Qt::Key_E, Qt::NoModifier);
    EXPECT_EQ(Rgb(O().Canvas(), 300, 100), 0x646464u);
    EXPECT_EQ(O().Shown(), O().Canvas());
}

TEST_F(OverlayFixture, HideToolHidesAtNextPaint) {
    m_host.hideTool = true;
    Command(ID_RED_PENCIL);
    // The command itself still marks the overlay as shown. Hiding waits for the paint event, which
    // is delivered only once Pump() runs the event loop.
    EXPECT_EQ(O().ShownFlag(), 1);
    Pump(50);
    EXPECT_FALSE(O().isVisible());
}

struct CursorCase {
    QRgb color;
    int cursor;
};

TEST_F(OverlayFixture, CursorFollowsToolAndPenColour) {
    Command(ID_COLOR_PENCIL);
    EXPECT_EQ(O().CursorId(), IDC_COLOR_PENCIL);
    // The last row is a colour without a cursor of its own and falls back to the blue pen's
    // cursor.
    const CursorCase cases[] = {
        {0x00FF00, IDC_PEN_GREEN}, {0x800000, IDC_PEN_DARK_RED}, {0x008080, IDC_PEN_TEAL},
        {0x808080, IDC_PEN_GREY},  {0xFFFF00, IDC_PEN_YELLOW},   {0x000000, IDC_PEN_BLACK},
        {0xFF0000, IDC_PEN_RED},   {0x0000FF, IDC_PEN_BLUE},     {0x123456, IDC_PEN_BLUE}};
    Command(ID_RED_PENCIL);
    for (const CursorCase& c : cases) {
        O().Pen().color = 0x40000000u | c.color; // alpha does not count
        // The colour was written straight into the pen, which does not pass through any command.
        // The mouse move is what makes the overlay choose the cursor again.
        O().OnMouseMove({5, 5});
        EXPECT_EQ(O().CursorId(), c.cursor) << std::hex << c.color;
    }
    Command(ID_ERASER);
    EXPECT_EQ(O().CursorId(), IDC_ERASER);
    Command(ID_FOCUS_LAMP);
    EXPECT_EQ(O().CursorId(), IDC_FOCUS_LAMP);
    Command(ID_MAGNIFIER);
    EXPECT_EQ(O().CursorId(), IDC_MAGNIFIER);
}

// ---- hot keys ----

TEST_F(OverlayFixture, HotKeysSetPenColours) {
    // Starting from the colour pencil makes the first hot key prove that it also switches the tool
    // to the pen.
    Command(ID_COLOR_PENCIL);
    const std::pair<int, QRgb> cases[] = {
        {ACTION_UP, 0xFFFF0000u},
        {ACTION_DOWN, 0xFF00FF00u},
        {ACTION_LEFT, 0xFF000000u},
        {0x100 + ACTION_RIGHT, 0xFF0000FFu}}; // only the low byte counts
    for (auto [code, color] : cases) {
        O().OnHotKeyCode(code);
        EXPECT_EQ(O().Tool(), TOOL_PEN);
        EXPECT_EQ(O().Pen().color, color);
    }
}

// One hot key pressed repeatedly after a command. The length of the value list sets the number of
// presses.
struct SizeCase {
    const char* name;
    int command;
    int code;
    std::vector<int> values; // after each press
};

class OverlayHotKeySize : public OverlayFixture, public ::testing::WithParamInterface<SizeCase> {
  protected:
    // Reads the size that belongs to the current tool, so a hot key that switched tools by mistake
    // would show up as a wrong value too.
    int Value() {
        switch (O().Tool()) {
        case TOOL_PEN:
            return O().Pen().width;
        case TOOL_COLOR_PENCIL:
            return O().ColorPencil().MaxWidth();
        case TOOL_ERASER:
            return O().Pen().eraserSize;
        case TOOL_MAGNIFIER:
            return O().Magnifier().Settings().scale;
        default:
            // Packs both lamp sizes into one number: 510 wide and 510 high gives 5100510. The two
            // stay separable while the height is below 10000.
            return O().FocusLamp().Settings().width * 10000 + O().FocusLamp().Settings().height;
        }
    }
};

TEST_P(OverlayHotKeySize, StepsAndLimits) {
    const SizeCase& c = GetParam();
    Command(c.command);
    std::vector<int> seen;
    for (size_t i = 0; i < c.values.size(); ++i) {
        O().OnHotKeyCode(c.code);
        seen.push_back(Value());
    }
    EXPECT_EQ(seen, c.values);
}

// A number repeated at the end of a row shows the limit holding. The pen moves by 2 between 0 and
// 14, the eraser stays within 1 to 3 and the magnifier within 1 to 4. The colour pencil never goes
// above 20 or below 12.
const SizeCase kSizeCases[] = {
    {"PenLarger", ID_RED_PENCIL, ACTION_PAGE_UP, {10, 12, 14, 14}},
    {"PenSmaller", ID_RED_PENCIL, ACTION_PAGE_DOWN, {6, 4, 2, 0, 0}},
    {"ColourPencilLarger", ID_COLOR_PENCIL, ACTION_PAGE_UP, {12, 14, 16, 18, 20, 20}},
    {"ColourPencilSmaller", ID_COLOR_PENCIL, ACTION_PAGE_DOWN, {12, 12}},
    {"EraserLarger", ID_ERASER, ACTION_PAGE_UP, {3, 3}},
    {"EraserSmaller", ID_ERASER, ACTION_PAGE_DOWN, {1, 1}},
    {"MagnifierLarger", ID_MAGNIFIER, ACTION_PAGE_UP, {3, 4, 4}},
    {"MagnifierSmaller", ID_MAGNIFIER, ACTION_PAGE_DOWN, {1, 1}},
    {"LampLarger", ID_FOCUS_LAMP, ACTION_PAGE_UP, {5100510, 5200520}},
};

INSTANTIATE_TEST_SUITE_P(Overlay, OverlayHotKeySize, ::testing::ValuesIn(kSizeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(OverlayFixture, SizeHotKeysLeaveTheBlankScreenAlone) {
    Command(ID_BLANK_SCREEN);
    auto sizes = [this] {
        return std::vector<int>{O().Pen().width,
                                O().ColorPencil().MaxWidth(),
                                O().Pen().eraserSize,
                                O().Magnifier().Settings().scale,
                                O().FocusLamp().Settings().width,
                                O().FocusLamp().Settings().height,
                                O().Magnifier().Settings().width,
                                O().Magnifier().Settings().height};
    };
    const std::vector<int> before = sizes();
    // Two presses up and one down do not cancel out, so a size that wrongly followed the keys
    // would end up different.
    for (int code : {ACTION_PAGE_UP, ACTION_PAGE_UP, ACTION_PAGE_DOWN})
        O().OnHotKeyCode(code);
    EXPECT_EQ(sizes(), before);
    EXPECT_EQ(O().Tool(), TOOL_BLANK_SCREEN);
    for (QPoint p : {QPoint(0, 0), QPoint(500, 375), QPoint(999, 749)})
        EXPECT_EQ(Rgb(O().Shown(), p.x(), p.y()), 0u) << "still black at " << p.x();
}

TEST_F(OverlayFixture, LampHotKeysClampToWorkAreaAndMinimum) {
    Build(1024, 738);
    Command(ID_FOCUS_LAMP);
    // Four short of the work area's width: a step of 10 would give 1030, so the width stops at
    // 1024 while the height still takes its full step to 510.
    O().FocusLamp().Settings().width = 1020;
    O().OnHotKeyCode(ACTION_PAGE_UP);
    EXPECT_EQ(O().FocusLamp().Settings().width, 1024);
    EXPECT_EQ(O().FocusLamp().Settings().height, 510);
    // At 10 a press, as on the way up, a hundred presses would take the width from 1024 to 24 and
    // the height below zero. Both have to stop at 40.
    for (int i = 0; i < 100; ++i)
        O().OnHotKeyCode(ACTION_PAGE_DOWN);
    EXPECT_EQ(O().FocusLamp().Settings().width, 40);
    EXPECT_EQ(O().FocusLamp().Settings().height, 40);
}

TEST_F(OverlayFixture, EraserHotKeyReselectsEraser) {
    Command(ID_ERASER);
    O().OnLButtonDown({100, 100});
    EXPECT_EQ(O().LastDownPoint(), QPoint(100, 100));
    // Besides changing the size, the key selects the eraser afresh, which moves the last down
    // point from the click to the centre of the work area.
    O().OnHotKeyCode(ACTION_PAGE_UP);
    EXPECT_EQ(O().LastDownPoint(), QPoint(500, 375));
    // The big eraser's outline around the centre: left edge at 500 - 75 + 1.
    EXPECT_EQ(Rgb(O().Shown(), 426, 375), 0x0000FFu);
}

// ---- task switch ----

std::vector<std::pair<int, unsigned>> Keys(const RecordingInjector& injector) {
    // Keeps only the key code and the flags, where flags of 0 mean a press. The time stamp is left
    // out so that sequences can be compared as plain lists.
    std::vector<std::pair<int, unsigned>> keys;
    for (const InputRecord& r : injector.Records())
        keys.emplace_back(r.ki.wVk, r.ki.dwFlags);
    return keys;
}

TEST_F(OverlayFixture, TaskSwitchAdvancesWhileKeyRepeats) {
    const std::pair<int, unsigned> altDown{VK_MENU, 0}, tabDown{VK_TAB, 0},
        tabUp{VK_TAB, KEYEVENTF_KEYUP}, altUp{VK_MENU, KEYEVENTF_KEYUP};
    // A code other than '!' must not start the timer.
    O().ArmTaskSwitch('?');
    EXPECT_FALSE(O().TaskSwitchRunning());
    // A held key is imitated by sending the code again before every tick. The timer acts on each
    // tenth tick, so 20 ticks give two rounds of Alt down, Tab down, Tab up. Alt is not released
    // between them, which keeps the task switcher open.
    for (int tick = 0; tick < 20; ++tick) {
        O().ArmTaskSwitch('!');
        O().OnTimer(kTaskSwitchTimerId);
    }
    EXPECT_EQ(Keys(m_injector), (std::vector<std::pair<int, unsigned>>{altDown, tabDown, tabUp,
                                                                       altDown, tabDown, tabUp}));
    m_injector.Clear();
    // Key released: the next tenth tick releases Alt and stops the timer.
    for (int tick = 0; tick < 10; ++tick)
        O().OnTimer(kTaskSwitchTimerId);
    EXPECT_EQ(Keys(m_injector), (std::vector<std::pair<int, unsigned>>{altUp}));
    EXPECT_FALSE(O().TaskSwitchRunning());
}

// One code within the ten ticks does not count as a held key: no Tab is sent, and the tenth tick
// only releases Alt and stops.
TEST_F(OverlayFixture, SingleTaskSwitchCodeOnlyReleasesAlt) {
    O().ArmTaskSwitch('!');
    EXPECT_TRUE(O().TaskSwitchRunning());
    for (int tick = 0; tick < 10; ++tick)
        O().OnTimer(kTaskSwitchTimerId);
    EXPECT_EQ(Keys(m_injector),
              (std::vector<std::pair<int, unsigned>>{{VK_MENU, KEYEVENTF_KEYUP}}));
    ASSERT_EQ(m_injector.Records().size(), 1u);
    EXPECT_EQ(m_injector.Records()[0].ki.time, m_clock.Now());
}

} // namespace
} // namespace pavix::overlay::test

namespace pavix::overlay::test {
namespace {

TEST_F(OverlayFixture, VideoTimeAndParameterGoToTheHost) {
    // Without a video driver the letter A must not start a recording. With one, A starts it and
    // the video number stops it.
    for (bool driver : {false, true}) {
        m_overlay = std::make_unique<CDlgTeach>(QRect(0, 0, 400, 300));
        m_host.videoDriver = driver;
        m_host.takesParameterDialog = true;
        m_overlay->SetHost(m_host);
        m_overlay->Create();
        O().OnOverlayLetter(QChar('A'));
        EXPECT_EQ(O().IsRecording(), driver ? 1 : 0);
        O().OnOverlayCommand(OVERLAY_VIDEO);
    }
    // This goes to the overlay built in the second pass, which is still alive after the loop.
    O().OnOverlayCommand(OVERLAY_TIME);
    O().OnOverlayLetter(QChar('S'));
    // The host outlives both overlays and its list is never cleared, so the exact match also
    // proves that the pass without a driver made no calls.
    EXPECT_EQ(m_host.calls, (std::vector<std::string>{"start", "show time", "stop", "hide time",
                                                      "clock", "parameters"}));
    EXPECT_EQ(O().Mode(), MODE_OFF); // none of them shows the overlay
}

} // namespace
} // namespace pavix::overlay::test

namespace pavix::overlay::test {
namespace {

// Entering screen mode on the real clock: the wait for the screen to settle
// runs nothing else inside it, and a command that arrives meanwhile sees the
// mode it is heading for.
struct SettleCase {
    // The grabs field is the number of screen snapshots taken by the end, which tells a cancelled
    // wait from a completed one.
    const char* name;
    char second; // letter sent 0.1 s after "W"
    int mode;
    int tool;
    int grabs;
};

class ScreenSettle : public ::testing::TestWithParam<SettleCase> {
  protected:
    void SetUp() override {
        App();
        m_overlay = std::make_unique<CDlgTeach>(QRect(0, 0, 400, 300));
        m_overlay->SetHost(m_host);
        m_overlay->Create();
    }

    RecordingInjector m_injector;
    pavix::test::FakeOverlayHost m_host; // a painted screen
    // Declared last and therefore destroyed first, while the host it was given still exists.
    std::unique_ptr<CDlgTeach> m_overlay;
};

TEST_P(ScreenSettle, SecondLetterDuringTheWaitEndsInTheRightState) {
    const SettleCase& c = GetParam();
    CDlgTeach& o = *m_overlay;
    // Queued before the first letter, but it can fire only while events are processed. If the W
    // call ran an event loop of its own, the second letter would arrive inside that call and the
    // checks right after it would fail.
    QTimer::singleShot(100, &o, [&o, &c] { o.OnOverlayLetter(QChar(c.second)); });
    o.OnOverlayLetter(QChar('W'));
    EXPECT_EQ(o.Mode(), MODE_SCREEN) << "the target mode, before the wait ends";
    EXPECT_EQ(o.IsActive(), 1);
    // The snapshot belongs to the end of the wait, so nothing may have been grabbed yet.
    EXPECT_EQ(m_host.grabs, 0);
    // Runs past the settling time with 300 ms to spare, so that both the second letter and a
    // snapshot that should have been cancelled get their chance to happen.
    Pump(kScreenSettleMs + 300);
    EXPECT_FALSE(o.ScreenModeSettling());
    EXPECT_EQ(o.Mode(), c.mode);
    EXPECT_EQ(o.Tool(), c.tool);
    EXPECT_EQ(o.IsActive(), c.mode != MODE_OFF ? 1 : 0);
    EXPECT_EQ(o.isVisible(), c.mode != MODE_OFF);
    EXPECT_EQ(m_host.grabs, c.grabs);
    if (c.mode == MODE_WHITEBOARD) {
        EXPECT_EQ(Rgb(o.Canvas(), 10, 10), 0xFFFFFFu) << "no late snapshot over the sheet";
    }
    if (c.mode == MODE_SCREEN) {
        EXPECT_EQ(Rgb(o.Canvas(), 10, 10), 0x646464u);
        EXPECT_EQ(o.Shown(), o.Canvas());
    }
}

// A second W or a Q cancels the pending snapshot, hence no grabs. E only changes the pen, so the
// wait goes on to a single grab and does not add another.
const SettleCase kSettleCases[] = {
    {"RedTwiceTurnsOff", 'W', MODE_OFF, TOOL_PEN, 0},
    {"BluePencilStaysOn", 'E', MODE_SCREEN, TOOL_PEN, 1},
    {"WhiteboardWins", 'Q', MODE_WHITEBOARD, TOOL_COLOR_PENCIL, 0},
};

INSTANTIATE_TEST_SUITE_P(Overlay, ScreenSettle, ::testing::ValuesIn(kSettleCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace pavix::overlay::test
