/*
 * Builds raw 64-byte reports and passes them to CReportDispatcher, then checks where each kind
 * ends up: pointer output, overlay calls, track broadcasts, timers or shared flags. The fixture
 * joins the dispatcher to a fake host that owns a calibrated pad and board and records what it is
 * asked to do, while RecordingInjector catches the mouse and key records. Pad samples pass a
 * pen-down debounce and a quality filter before they reach the pointer; board samples skip the
 * debounce. A derived fixture first sends a device type, a header and a baseline, in that order,
 * because scan halves count only once the baseline is complete.
 */
#include "support/FakeDispatchHost.h"

#include "platform/Tick.h"
#include "pointer/PointerScreen.h"
#include "receiver/CReportDispatcher.h"
#include "receiver/ITimerHost.h"
#include "receiver/ReportKind.h"
#include "support/RecordingInjector.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <initializer_list>

namespace pavix {
namespace {
using namespace pavix::test;

using Report = std::array<std::uint8_t, 64>;
constexpr std::uint32_t kPadId = 0x80001234;
constexpr std::uint32_t kBoardId = 0x00000042;

// Lays out a report as kind byte, length byte, then payload from byte 2. The length sits in the
// upper six bits, so 14 is stored as 56. Passing a length declares more payload than is listed,
// and the rest stays zero for the Put helpers to fill. The payload must fit in the remaining 62
// bytes, as nothing checks it here.
Report Make(ReportKind kind, std::initializer_list<std::uint8_t> payload, int length = -1) {
    Report r{};
    r[0] = KindByte(kind);
    r[1] = static_cast<std::uint8_t>((length < 0 ? payload.size() : length) << 2);
    std::copy(payload.begin(), payload.end(), r.begin() + 2);
    return r;
}

// Offsets in both Put helpers count from the start of the payload, hence the added 2, and the high
// byte goes first: PutBe16(r, 4, 0x4003) writes 0x40 to byte 6 and 0x03 to byte 7.
void PutBe32(Report& r, int at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        r[2 + at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}
void PutBe16(Report& r, int at, std::uint16_t v) {
    r[2 + at] = static_cast<std::uint8_t>(v >> 8);
    r[2 + at + 1] = static_cast<std::uint8_t>(v);
}

// A pen sample (PadTrack or BoardTrack); the id is sent with bits the mask removes.
Report Pen(ReportKind kind, std::uint32_t id, int x, int y, bool pen, std::uint8_t q1 = 0,
           std::uint8_t q2 = 0, bool outputOff = false) {
    Report r = Make(kind, {}, 14);
    // The pad id goes out as 0xFFFF1234 and the board id as 0x7FFF0042. Tests then expect the
    // plain ids, so bits 16 to 30 must be ignored while bit 31, which the pad id has set, must
    // survive.
    PutBe32(r, 0, id | 0x7FFF0000);
    PutBe16(r, 4, static_cast<std::uint16_t>(x));
    PutBe16(r, 6, static_cast<std::uint16_t>(y));
    // Bit 0 is the pen state. Bit 1 is inverted against the setting it drives: when set, the
    // pointer's mouse output becomes 0.
    r[2 + 8] = static_cast<std::uint8_t>((pen ? 1 : 0) | (outputOff ? 2 : 0));
    // With the default of zero for both quality values the filter lets the sample through, so
    // tests that are not about quality need not set them.
    r[2 + 9] = q1;
    r[2 + 10] = q2;
    return r;
}

class DispatcherTest : public ::testing::Test {
  protected:
    DispatcherTest() {
        SetPointerScreenSize(1024, 768);
        const std::int32_t PX[4] = {1000, 9000, 1024, 1024}, PY[4] = {1000, 7000, 7000, 1000};
        host.pad.SetCalibration(kPadId, PX, PY);
        const std::int32_t BX[3] = {0, 2048, 4096}, BY[3] = {0, 1536, 3072};
        host.board.SetCalibration(kBoardId, BX, BY);
        host.board.SetLeftCtrl(false);
        host.overlay = &overlay;
    }
    void Send(const Report& r) { dispatcher.DispatchReport(r.data()); }
    // Pen-down samples past the debounce.
    void PadDown(int x, int y, int samples = 1) {
        for (int i = 0; i < samples; ++i)
            Send(Pen(ReportKind::PadTrack, kPadId, x, y, true));
    }

    // The order of these members matters. Destruction runs in reverse, so the dispatcher goes
    // before the host it refers to, and the injector and overlay outlive the host, whose pointers
    // may still release buttons on the way out.
    TestClock clock{50000};
    RecordingInjector injector;
    FakeOverlay overlay;
    FakeDispatchHost host;
    CReportDispatcher dispatcher{host};
};

TEST_F(DispatcherTest, AcknowledgementAndChannelAnswer) {
    // The second payload byte decides whether this is an acknowledgement: 0xFE is ignored even
    // though the channel fields after it are filled in, and 0xFF counts.
    Send(Make(ReportKind::CommandReply, {0x00, 0xFE, 0, 0, 4, 1}));
    EXPECT_EQ(host.flags.acknowledged.load(), 0);
    EXPECT_TRUE(host.stoppedTimers.empty());

    host.flags.busy = 1;
    Send(Make(ReportKind::CommandReply, {0x00, 0xFF}));
    EXPECT_EQ(host.flags.acknowledged.load(), 1);
    EXPECT_EQ(host.stoppedTimers, (std::vector<int>{kTimerCommandAnswer}));
    EXPECT_EQ(host.flags.busy.load(), 1); // not a channel answer

    // A failed channel answer clears busy even when no change was pending.
    Send(Make(ReportKind::CommandReply, {0x00, 0xFF, 0, 0, 4, 0}));
    // A channel answer, marked by the 4 in the fifth byte, is also an acknowledgement, so it stops
    // the command timer again and then the channel timer. The sixth byte gives the result: 0
    // failed, 1 succeeded.
    EXPECT_EQ(host.stoppedTimers,
              (std::vector<int>{kTimerCommandAnswer, kTimerCommandAnswer, kTimerChannelChange}));
    EXPECT_EQ(host.flags.busy.load(), 0);
    ASSERT_EQ(overlay.calls.size(), 1u);
    EXPECT_EQ(overlay.calls[0], "message Set device's channel failed,please try again.| [ Orlanto "
                                "HB4 Wireless Tablet ] ||6000");

    host.flags.busy = 1;
    host.flags.pendingMarker = 4;
    Send(Make(ReportKind::CommandReply, {0x00, 0xFF, 0, 0, 4, 1}));
    EXPECT_EQ(overlay.calls[1],
              "message Set device's channel success.| [ Orlanto HB4 Wireless Tablet ] ||6000");
    EXPECT_EQ(host.flags.pendingMarker.load(), 0);

    host.overlay = nullptr; // no overlay: the state still settles
    host.flags.busy = 1;
    Send(Make(ReportKind::CommandReply, {0x00, 0xFF, 0, 0, 4, 1}));
    EXPECT_EQ(host.flags.busy.load(), 0);
}

TEST(KeyWordToAction, KeyTableAndMarkerBits) {
    // Indexed by key number; 255 means no action. Keys 10 and 20 share code 24.
    const int codes[21] = {255, 31, 13, 2,  6, 4,  5,  3,   27,  26, 24,
                           25,  33, 14, 30, 7, 29, 28, 255, 255, 24};
    for (int key = 0; key <= 20; ++key)
        EXPECT_EQ(CReportDispatcher::KeyWordToAction(static_cast<std::uint16_t>(0x4000 | key)),
                  codes[key])
            << key;
    struct Case {
        std::uint16_t word;
        int code;
    } cases[] = {{0x8003, 255}, {0x0003, 255}, {0xC003, 255}, {0x7F03, 2},
                 {0x4015, 255}, {0x40FF, 255}, {0x7FFF, 255}};
    // The top two bits of the word must be exactly 01, the next six are ignored and the low byte
    // is the key. So 0x7F03 still gives key 3 and code 2, while 0xC003 has both bits set and is
    // refused. Keys past 20, such as 0x4015, give 255 and must not read beyond the table.
    for (const Case& c : cases)
        EXPECT_EQ(CReportDispatcher::KeyWordToAction(c.word), c.code) << std::hex << c.word;
}

TEST_F(DispatcherTest, DoActionSynthesisesKeysAndButtons) {
    struct Case {
        int code;
        std::vector<std::pair<std::uint16_t, std::uint32_t>> keys; // vk, flags
        std::vector<std::uint32_t> mouse;
    } cases[] = {
        {2, {{VK_UP, 0}, {VK_UP, KEYEVENTF_KEYUP}}, {}},
        {3, {{VK_DOWN, 0}, {VK_DOWN, KEYEVENTF_KEYUP}}, {}},
        {4, {{VK_LEFT, 0}, {VK_LEFT, KEYEVENTF_KEYUP}}, {}},
        {5, {{VK_RIGHT, 0}, {VK_RIGHT, KEYEVENTF_KEYUP}}, {}},
        {6, {{VK_RETURN, 0}, {VK_RETURN, KEYEVENTF_KEYUP}}, {}},
        {7, {{VK_ESCAPE, 0}, {VK_ESCAPE, KEYEVENTF_KEYUP}}, {}},
        {24, {{VK_PRIOR, 0}, {VK_PRIOR, KEYEVENTF_KEYUP}}, {}},
        {25, {{VK_NEXT, 0}, {VK_NEXT, KEYEVENTF_KEYUP}}, {}},
        {26, {}, {MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP}},
        {27, {}, {MOUSEEVENTF_RIGHTDOWN}},
        {28, {}, {MOUSEEVENTF_LEFTUP}},
        {29, {}, {MOUSEEVENTF_RIGHTUP}},
        {30, {{VK_MENU, 0}, {VK_F4, 0}, {VK_MENU, KEYEVENTF_KEYUP}, {VK_F4, KEYEVENTF_KEYUP}}, {}},
        {31, {{VK_LWIN, 0}, {'D', 0}, {VK_LWIN, KEYEVENTF_KEYUP}, {'D', KEYEVENTF_KEYUP}}, {}},
        {1, {}, {}},
        {255, {}, {}},
    };
    // Codes 27, 28 and 29 send only half a click, so the right button that 27 presses stays down
    // until 29 releases it. That makes the order of these cases significant. Keys and buttons are
    // collected apart, so their order relative to each other is not checked.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        injector.Clear();
        dispatcher.DoAction(c.code);
        std::vector<std::pair<std::uint16_t, std::uint32_t>> keys;
        std::vector<std::uint32_t> mouse;
        for (const InputRecord& r : injector.Records()) {
            if (r.type == InputKind::Keyboard)
                keys.push_back({r.ki.wVk, r.ki.dwFlags});
            else
                mouse.push_back(r.mi.dwFlags);
        }
        EXPECT_EQ(keys, c.keys);
        EXPECT_EQ(mouse, c.mouse);
    }
    EXPECT_TRUE(overlay.calls.empty());
}

// The same three codes are tried with an overlay that is ready, one that is not initialised and
// none at all. Only the first may be called, and the other two must neither crash nor leave a call
// behind.
TEST_F(DispatcherTest, OverlayActionsNeedAnInitialisedOverlay) {
    for (int code : {13, 14, 33})
        dispatcher.DoAction(code);
    EXPECT_EQ(overlay.calls, (std::vector<std::string>{"toggle", "clear", "taskswitch 33"}));
    overlay.calls.clear();
    overlay.initialised = false;
    for (int code : {13, 14, 33})
        dispatcher.DoAction(code);
    host.overlay = nullptr;
    for (int code : {13, 14, 33})
        dispatcher.DoAction(code);
    EXPECT_TRUE(overlay.calls.empty());
}

TEST_F(DispatcherTest, KeyReportsOnlyFromTheCalibratedTablet) {
    // The 60 bytes hold ten entries of six: a four-byte id and a two-byte key word. Entry n
    // therefore starts at 6 * n, which is where the offsets below come from.
    Report r = Make(ReportKind::HotKeys, {}, 60);
    PutBe32(r, 0, kPadId);
    PutBe16(r, 4, 0x4003); // key 3: cursor up
    PutBe32(r, 6, kPadId + 1);
    PutBe16(r, 10, 0x4005); // another tablet: ignored
    PutBe32(r, 12, 0);
    PutBe16(r, 16, 0x4005); // id 0: ignored
    PutBe32(r, 18, kPadId);
    PutBe16(r, 22, 0x8003); // wrong marker bits: no action
    // entry 4 is all zero and ends the list
    PutBe32(r, 30, kPadId);
    PutBe16(r, 34, 0x4007);
    overlay.active = true;
    Send(r);
    const auto recs = injector.Records();
    // Two records are one key down and up, from key 3 alone. Key 7 in entry 5 would add another
    // pair if the zero entry had not ended the list.
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[0].ki.wVk, VK_UP);
    // The entry with wrong marker bits causes no key press but is still reported to the active
    // overlay as 255. It also shows that an id of 0 with a key word set is skipped and does not
    // end the list.
    EXPECT_EQ(overlay.calls, (std::vector<std::string>{"hotkey 2", "hotkey 255"}));

    // Without an installed pad calibration no key counts.
    FakeDispatchHost bare;
    CReportDispatcher other(bare);
    injector.Clear();
    // The first entry has id 0, which must not match a pad whose id was never set. The injector is
    // shared with the fixture, so a key sent through the second dispatcher would show up in it.
    Report zeroId = Make(ReportKind::HotKeys, {}, 60);
    PutBe16(zeroId, 4, 0x4003);
    PutBe32(zeroId, 6, 0x12345678);
    PutBe16(zeroId, 10, 0x4003);
    other.DispatchReport(zeroId.data());
    EXPECT_TRUE(injector.Records().empty());
}

TEST_F(DispatcherTest, PenDownDebounceDropsSixSamples) {
    for (int i = 1; i <= 8; ++i) {
        Send(Pen(ReportKind::PadTrack, kPadId, 5000, 4000, true));
        // Samples 1 to 6 are swallowed, the seventh gives the first placement and the eighth the
        // second.
        EXPECT_EQ(injector.Placements().size(), i < 7 ? 0u : static_cast<size_t>(i - 6)) << i;
    }
    // The counter stops at 6 instead of counting on, which is why other tests set it to 6 to skip
    // the debounce. A pen-up puts it back to 0, so the next touch has to pass all six samples
    // again.
    EXPECT_EQ(host.flags.penDownCounter.load(), 6);
    Send(Pen(ReportKind::PadTrack, kPadId, 5000, 4000, false));
    EXPECT_EQ(host.flags.penDownCounter.load(), 0);
    injector.Clear();
    PadDown(5000, 4000, 6);
    EXPECT_TRUE(injector.Placements().empty());
}

TEST(QualityFilter, RatiosAndTheDivisionByZeroCases) {
    struct Case {
        unsigned q1, q2, x;
        bool pass;
    } cases[] = {
        {3, 2, 4096, true},                                          // ratio 1.0
        {3, 2, 1024, false},                                         // 0.25
        {0, 0, 100, true},   {0, 0, 0, true},    {0, 5, 100, false}, // ratio 0
        {2, 1, 3277, true},                                          // 0.80004
        {2, 1, 3276, false},                                         // 0.79980
        {2, 3, 4096, true},                                          // exactly 3.0
        {2, 3, 4097, false}, {1, 5, 100, false},                     // infinite
        {1, 0, 100, true},                                           // no number at all
        {1, 5, 0, true},
    };
    // For q1 of 2 or more the ratios fit x / 4096 * q2 / (q1 - 1): with 2, 1 and 3277 that is
    // 0.80004, just enough, and 3.0 is still accepted. A ratio that is not a number passes, as it
    // would in a filter that rejects by comparing, because ordered comparisons with NaN are false.
    for (const Case& c : cases)
        EXPECT_EQ(CReportDispatcher::PassesQualityFilter(true, c.q1, c.q2, c.x), c.pass)
            << c.q1 << " " << c.q2 << " " << c.x;
    EXPECT_TRUE(CReportDispatcher::PassesQualityFilter(false, 3, 2, 1024)); // pen up always
    EXPECT_EQ(CReportDispatcher::QualityRatio(3, 2, 4096), 1.0f);
}

TEST_F(DispatcherTest, QualityFilterDropsPadSamples) {
    host.flags.penDownCounter = 6;
    // The sample's own x takes part in the ratio: 1024 with 3 and 2 gives 0.25 and is dropped, and
    // the same values at 4096 below give 1.0 and pass.
    Send(Pen(ReportKind::PadTrack, kPadId, 1024, 4000, true, 3, 2));
    EXPECT_TRUE(injector.Placements().empty());
    Send(Pen(ReportKind::PadTrack, kPadId, 4096, 4000, true, 3, 2));
    EXPECT_EQ(injector.Placements().size(), 1u);
}

TEST_F(DispatcherTest, BusyBroadcastsInsteadOfMovingThePointer) {
    host.flags.busy = 1;
    // Gets the debounce out of the way, so the missing placement can be put down to busy alone.
    host.flags.penDownCounter = 6;
    Send(Pen(ReportKind::PadTrack, kPadId, 5000, 4000, true));
    Send(Pen(ReportKind::BoardTrack, kBoardId, 2048, 1536, false));
    EXPECT_TRUE(injector.Placements().empty());
    EXPECT_EQ(host.tracks,
              (std::vector<TrackEvent>{{kPadId, 5000, 4000, 1, 1}, {kBoardId, 2048, 1536, 0, 1}}));
}

TEST_F(DispatcherTest, BoardSamplesSkipDebounceAndCarryOutputFlag) {
    Send(Pen(ReportKind::BoardTrack, kBoardId, 2048, 1536, true, 0, 0, true));
    EXPECT_EQ(injector.Placements(), (std::vector<CursorPoint>{{512, 384}}));
    EXPECT_EQ(host.board.MouseOutputEnabled(), 0);
    Send(Pen(ReportKind::BoardTrack, kBoardId, 2048, 1536, true));
    // The output flag is taken from each sample, not latched: one sample without the bit turns
    // output on again.
    EXPECT_EQ(host.board.MouseOutputEnabled(), 1);
    host.flags.penDownCounter = 6;
    Send(Pen(ReportKind::PadTrack, kPadId, 5000, 4000, true, 0, 0, true));
    EXPECT_EQ(host.pad.MouseOutputEnabled(), 0);
}

TEST_F(DispatcherTest, HotStripTapPostsToTheOverlay) {
    auto tap = [&] {
        // Seven samples, because six are lost to the debounce and the seventh starts the touch
        // that the pen-up then ends as a tap.
        PadDown(9500, 2500, 7);
        clock.Advance(100);
        Send(Pen(ReportKind::PadTrack, kPadId, 9500, 2500, false));
        clock.Advance(3000);
    };
    tap();
    EXPECT_EQ(overlay.calls, (std::vector<std::string>{"command 4"}));
    EXPECT_FALSE(host.pad.HotKeyPending());
    overlay.initialised = false;
    tap();
    EXPECT_EQ(overlay.calls.size(), 1u);
    EXPECT_FALSE(host.pad.HotKeyPending()); // cleared even when not posted
}

TEST_F(DispatcherTest, DeviceTypeSelectsTouchFramePolling) {
    Send(Make(ReportKind::DeviceType, {0, 0, 0, 1, 3}));
    EXPECT_EQ(host.devTypes, (std::vector<int>{3}));
    EXPECT_EQ(host.stoppedTimers, (std::vector<int>{kTimerBoardPoll}));
    host.board.Decoder().SetRequestCode(kRequestDone);
    for (std::uint8_t type : {5, 6}) {
        // Set to done before each type, so finding the header request afterwards proves that this
        // report restarted the request sequence.
        host.board.Decoder().SetRequestCode(kRequestDone);
        Send(Make(ReportKind::DeviceType, {0, 0, 0, 1, type}));
        std::uint8_t req[6];
        host.board.Decoder().RequestBytes(req);
        EXPECT_EQ(req[1], kRequestHeader);
        EXPECT_EQ(req[5], 0);
    }
    EXPECT_EQ(host.stoppedTimers, (std::vector<int>{kTimerBoardPoll})); // the poll keeps running
}

// Unplugged mid-touch: no pen-up will ever come, so both pointers let go
// of what the pen and the tablet's keys hold.
TEST_F(DispatcherTest, ReceiverClosedReleasesWhatBothPointersHold) {
    host.board.SetLeftCtrl(true);
    Send(Pen(ReportKind::BoardTrack, kBoardId, 2048, 1536, true)); // the tip presses left
    // Six of the eight samples go to the debounce. The seventh starts the touch and the eighth
    // presses left, since a drag with output off begins on the second report.
    for (int i = 0; i < 8; ++i) // past the debounce, then a drag with output off
        Send(Pen(ReportKind::PadTrack, kPadId, 3000, 4000, true, 0, 0, true));
    dispatcher.DoAction(27); // a tablet key presses right
    const auto buttonFlags = [this] {
        std::vector<std::uint32_t> flags;
        for (const InputRecord& r : injector.Records())
            if (r.type == InputKind::Mouse && (r.mi.dwFlags & ~MOUSEEVENTF_ABSOLUTE) != 0 &&
                !(r.mi.dwFlags & MOUSEEVENTF_MOVE))
                flags.push_back(r.mi.dwFlags);
        return flags;
    };
    ASSERT_EQ(buttonFlags().size(), 3u);
    injector.Clear();
    dispatcher.ReceiverClosed();
    const std::uint32_t LU = MOUSEEVENTF_LEFTUP | MOUSEEVENTF_ABSOLUTE;
    const std::uint32_t RU = MOUSEEVENTF_RIGHTUP | MOUSEEVENTF_ABSOLUTE;
    // Left goes up twice because the pad and the board each track their own press, the pad's drag
    // and the board's tip. The second close below finds nothing held.
    EXPECT_EQ(buttonFlags(), (std::vector<std::uint32_t>{LU, RU, LU}));
    injector.Clear();
    dispatcher.ReceiverClosed();
    EXPECT_TRUE(buttonFlags().empty());
}

// A touch frame of 60 y and 80 x beams, driven through the dispatcher.
class TouchFrameDispatchTest : public DispatcherTest {
  protected:
    TouchFrameDispatchTest() {
        Send(Make(ReportKind::DeviceType, {0, 0, 0, 1, 5}));
        Send(Make(ReportKind::ScanHeader, {0, 0, 0, 9, 30, 30, 20, 60, 0, 80, 0, 60}));
        // Each chunk carries 56 beams from its start number, so starts of 0, 56 and 112 cover all
        // 140. Writing at byte 8, after the kind, length and six payload bytes, fills the report
        // to its end.
        for (int s : {0, 56, 112}) {
            Report chunk = Make(ReportKind::ScanBaseline, {}, 62);
            PutBe16(chunk, 4, static_cast<std::uint16_t>(s));
            std::memset(chunk.data() + 8, 200, 56);
            Send(chunk);
        }
        // Completing the baseline has just stopped the poll timer, and tests want to see only the
        // stops they cause.
        host.stoppedTimers.clear();
    }
    // One scan: x half, then the y half, each with a three-beam shadow.
    void Scan(int xAt, int yAt) {
        ++seq;
        // Beams are numbered through both axes, y from 0 and x from 60. A half holds 55 of them,
        // so the shadow must start at 52 or lower to stay inside the report. Both halves of a scan
        // carry the same sequence number.
        for (auto [first, at] : {std::pair{60, xAt}, std::pair{0, yAt}}) {
            Report half = Make(ReportKind::ScanHalf, {}, 62);
            PutBe32(half, 0, 0xFFFF0000u | kBoardId);
            PutBe16(half, 4, static_cast<std::uint16_t>(first));
            half[2 + 6] = static_cast<std::uint8_t>(seq);
            std::memset(half.data() + 9, 200, 55);
            half[9 + at] = 10, half[9 + at + 1] = 0, half[9 + at + 2] = 10;
            Send(half);
        }
    }
    int seq = 0;
};

TEST_F(TouchFrameDispatchTest, CompleteBaselineStopsThePoll) {
    EXPECT_TRUE(host.board.Decoder().IsBaselineComplete());
    Report chunk = Make(ReportKind::ScanBaseline, {}, 62);
    Send(chunk); // a chunk short of the last beam makes it incomplete again
    EXPECT_TRUE(host.stoppedTimers.empty());
    PutBe16(chunk, 4, 112);
    // Completeness depends on a chunk reaching the last beam: 112 + 56 passes 140, whereas the
    // chunk at 0 ends at 56. Sending this one is enough, without repeating the middle chunk.
    Send(chunk);
    EXPECT_EQ(host.stoppedTimers, (std::vector<int>{kTimerBoardPoll}));
}

TEST_F(TouchFrameDispatchTest, ScansDriveTheBoardPointer) {
    clock.Advance(10);
    Scan(10, 20);
    Scan(10, 20);
    EXPECT_EQ(host.flags.lastScanTime.load(), clock.Now());
    // Decoded (572, 1092) through the board calibration.
    ASSERT_EQ(injector.Placements().size(), 1u);
    // The shadows start at beams 10 and 20, so their centres are 11 and 21, and at 52 units a beam
    // that gives 572 and 1092. Two scans yield a single placement.
    const MapPoint expected = host.board.MapToScreen(572, 1092);
    EXPECT_EQ(injector.Placements()[0], (CursorPoint{expected.x, expected.y}));
    EXPECT_TRUE(host.tracks.empty());
}

TEST_F(TouchFrameDispatchTest, BusyScansGoToTheClients) {
    host.flags.busy = 1;
    Scan(10, 20);
    Scan(10, 20);
    EXPECT_TRUE(injector.Placements().empty());
    // While busy, every half is broadcast, so two scans make four events. The id was sent as
    // 0xFFFF0042 and arrives with bits 16 to 30 cleared.
    ASSERT_EQ(host.tracks.size(), 4u);
    EXPECT_EQ(host.tracks.back(), (TrackEvent{0x80000042u, 572, 1092, 1, 1}));
}

TEST_F(TouchFrameDispatchTest, ReopenSkipsTwoHalvesAndClearsBusy) {
    host.flags.reopened = 1;
    host.flags.busy = 1;
    Scan(10, 20); // both halves skipped
    EXPECT_EQ(host.flags.busy.load(), 0);
    EXPECT_EQ(host.flags.reopened.load(), 0);
    EXPECT_EQ(host.flags.skipCounter.load(), 0);
    EXPECT_TRUE(host.tracks.empty());
    EXPECT_EQ(host.board.Decoder().Record(kCurrentRecord).valid, 0);
    Scan(10, 20);
    // Both skip flags are spent, so the first full scan after the skipped one is decoded as usual.
    EXPECT_EQ(host.board.Decoder().Record(kCurrentRecord).valid, 1);
}

TEST_F(TouchFrameDispatchTest, HalvesBeforeTheBaselineAreIgnored) {
    Send(Make(ReportKind::DeviceType, {0, 0, 0, 1, 6})); // drops the baseline
    Scan(10, 20);
    Scan(10, 20);
    // The halves are dropped before the scan time is stored, so it keeps its initial 0.
    EXPECT_EQ(host.flags.lastScanTime.load(), 0u);
    EXPECT_TRUE(injector.Placements().empty());
}

} // namespace
} // namespace pavix
