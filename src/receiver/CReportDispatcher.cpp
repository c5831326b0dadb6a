/*
 * Turns one receiver report at a time into pointer input, key presses, overlay commands or client
 * broadcasts, choosing the handler by the report's first byte. The dispatcher stores only its host
 * reference; what must last between reports sits in the host's DispatchFlags and in the pad and
 * board objects. The busy flag steers positions: while it is set, samples that pass the checks are
 * broadcast to the clients, and pen reports then skip the pointer objects. A touch frame follows
 * an order: a device-type report sets the header request, the baseline has to become complete, and
 * only then are scan halves decoded.
 */
#include "receiver/CReportDispatcher.h"

#include "overlay/HotKeyActions.h"
#include "platform/InputRecords.h"
#include "platform/StringTable.h"
#include "platform/Tick.h"
#include "pointer/CTouchBoard.h"
#include "pointer/CTouchPad.h"
#include "receiver/ITimerHost.h"
#include "receiver/ReportKind.h"

#include <array>
#include <cstring>

namespace pavix {
namespace {

constexpr int kPayloadOffset = 2;
constexpr std::size_t kPayloadSize = kReportSize - kPayloadOffset;
// Keeps the top bit and the low 16 bits of an id, so bytes 81 23 45 67 become 0x80004567. Ids
// compared with each other must both have gone through this mask.
constexpr std::uint32_t kDeviceIdMask = 0x8000FFFF;
constexpr int kPenDownDebounce = 6;
constexpr int kKeyEntries = 10;
constexpr int kChannelMessageMs = 6000;

std::uint16_t Be16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}
std::uint32_t DeviceId(const std::uint8_t* p) {
    const std::uint32_t v =
        std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
    return v & kDeviceIdMask;
}

// One decoded pen sample, shared by pad and board reports. Coordinates are big-endian 16-bit
// values, so they range from 0 to 65535; payload byte 11 is not used.
struct PenSample {
    std::uint32_t id;
    int x, y;
    bool pen;
    bool outputOff;
    std::uint8_t q1, q2, extra1, extra2;
};

PenSample ReadPen(const std::uint8_t* p) {
    return {DeviceId(p), Be16(p + 4), Be16(p + 6), (p[8] & 1) != 0, (p[8] & 2) != 0, p[9],
            p[10],       p[12],       p[13]};
}

// Key number (index) to action.
using enum overlay::HotKeyAction;
// The position in this table is the key number, so entries must not be reordered or removed;
// unused numbers hold ACTION_NONE.
constexpr std::array<overlay::HotKeyAction, 21> kKeyActions = {
    ACTION_NONE,        ACTION_SHOW_DESKTOP,  ACTION_TOGGLE_OVERLAY, ACTION_UP,
    ACTION_ENTER,       ACTION_LEFT,          ACTION_RIGHT,          ACTION_DOWN,
    ACTION_RIGHT_DOWN,  ACTION_LEFT_CLICK,    ACTION_PAGE_UP,        ACTION_PAGE_DOWN,
    ACTION_TASK_SWITCH, ACTION_CLEAR_DRAWING, ACTION_CLOSE_WINDOW,   ACTION_ESCAPE,
    ACTION_RIGHT_UP,    ACTION_LEFT_UP,       ACTION_NONE,           ACTION_NONE,
    ACTION_PAGE_UP};

} // namespace

void CReportDispatcher::DispatchReport(const std::uint8_t* report) {
    const std::uint8_t* payload = report + kPayloadOffset;
    // The upper six bits of the second byte hold the length: 0xF8 gives 62, the whole payload.
    // Only the scan-half handler uses it.
    const int length = (report[1] >> 2) & 0x3F;
    switch (static_cast<ReportKind>(report[0])) {
    case ReportKind::CommandReply:
        OnCommandReply(payload);
        break;
    case ReportKind::HotKeys:
        OnKeyReport(payload);
        break;
    case ReportKind::PadTrack:
        OnPadTrack(payload);
        break;
    case ReportKind::BoardTrack:
        OnBoardTrack(payload);
        break;
    case ReportKind::DeviceType:
        OnDeviceType(payload);
        break;
    case ReportKind::ScanHeader:
        m_host.TouchBoard().OnScanHeader(payload);
        break;
    case ReportKind::ScanBaseline:
        OnScanBaseline(payload);
        break;
    case ReportKind::ScanHalf:
        OnScanHalf(payload, length);
        break;
    default:
        break; // ReportKind::Unused, and the kinds nothing is assigned to
    }
}

void CReportDispatcher::OnCommandReply(const std::uint8_t* payload) {
    // Replies that do not start with 00 FF leave the flags and timers untouched.
    if (payload[0] != 0x00 || payload[1] != 0xFF)
        return;
    DispatchFlags& f = m_host.Flags();
    f.acknowledged.store(1);
    m_host.StopTimer(kTimerCommandAnswer);
    // Any matching reply counts as the acknowledgement, but only one with 4 in this byte also ends
    // a channel change.
    if (payload[4] != 4)
        return;
    m_host.StopTimer(kTimerChannelChange);
    if (overlay::IOverlay* overlay = m_host.Overlay())
        overlay->ShowMessage(LoadString(IDS_MESSAGE_TITLE),
                             LoadString(payload[5] ? IDS_CHANNEL_SUCCESS : IDS_CHANNEL_FAILED),
                             QString(), kChannelMessageMs);
    // Cleared on failure as well as on success, so a refused channel change also sends pen samples
    // back to the pointers.
    f.pendingMarker.store(0);
    f.busy.store(0);
}

void CReportDispatcher::OnKeyReport(const std::uint8_t* payload) {
    CTouchPad& pad = m_host.TouchPad();
    const bool calibrated = pad.IsCalibrated();
    const std::uint32_t padId = pad.Calibration().deviceId;
    // Ten entries of six bytes, a four-byte id and a two-byte key word, take 60 of the 62 payload
    // bytes. An entry whose masked id and word are both zero ends the list; a zero id with a
    // non-zero word is merely skipped.
    for (int i = 0; i < kKeyEntries; ++i) {
        const std::uint8_t* entry = payload + 6 * i;
        const std::uint32_t id = DeviceId(entry);
        const std::uint16_t word = Be16(entry + 4);
        if (id == 0 && word == 0)
            break;
        // Keys count only from the tablet whose pad calibration is installed.
        if (id == 0 || !calibrated || id != padId)
            continue;
        const int code = KeyWordToAction(word);
        // An active overlay hears the code before the action runs, so it still receives the toggle
        // that is about to switch it. It also gets ACTION_NONE for unknown keys, which DoAction
        // then ignores.
        if (overlay::IOverlay* overlay = m_host.Overlay(); overlay && overlay->IsActive())
            overlay->OnHotKeyCode(code);
        DoAction(code);
    }
}

int CReportDispatcher::KeyWordToAction(std::uint16_t keyWord) {
    // The top two bits must be 01, and bits 8 to 13 are ignored. For example, 0x4009 selects entry
    // 9, ACTION_LEFT_CLICK, while 0x4015 is key 21, past the table's end, and gives ACTION_NONE.
    if ((keyWord >> 14) != 1)
        return ACTION_NONE;
    const unsigned key = keyWord & 0xFF;
    return key < kKeyActions.size() ? kKeyActions[key] : ACTION_NONE;
}

void CReportDispatcher::DoAction(int code) {
    overlay::IOverlay* overlay = m_host.Overlay();
    const bool overlayReady = overlay && overlay->IsInitialised();
    switch (code) {
    case ACTION_UP:
        CTouchPad::SendKeyTap(VK_UP);
        break;
    case ACTION_DOWN:
        CTouchPad::SendKeyTap(VK_DOWN);
        break;
    case ACTION_LEFT:
        CTouchPad::SendKeyTap(VK_LEFT);
        break;
    case ACTION_RIGHT:
        CTouchPad::SendKeyTap(VK_RIGHT);
        break;
    case ACTION_ENTER:
        CTouchPad::SendKeyTap(VK_RETURN);
        break;
    case ACTION_ESCAPE:
        CTouchPad::SendKeyTap(VK_ESCAPE);
        break;
    case ACTION_TOGGLE_OVERLAY:
        if (overlayReady)
            overlay->ToggleActive();
        break;
    case ACTION_CLEAR_DRAWING:
        if (overlayReady)
            overlay->ClearDrawing();
        break;
    case ACTION_PAGE_UP:
        CTouchPad::SendKeyTap(VK_PRIOR);
        break;
    case ACTION_PAGE_DOWN:
        CTouchPad::SendKeyTap(VK_NEXT);
        break;
    case ACTION_LEFT_CLICK:
        // The first argument is 0 for the left-button actions and 2 for the right; the second is 0
        // for down, 1 for up and 2 for a click. Down and up are separate keys for the right
        // button.
        CTouchPad::SendMouseButton(0, 2);
        break;
    case ACTION_RIGHT_DOWN:
        CTouchPad::SendMouseButton(2, 0);
        break;
    case ACTION_LEFT_UP:
        CTouchPad::SendMouseButton(0, 1);
        break;
    case ACTION_RIGHT_UP:
        CTouchPad::SendMouseButton(2, 1);
        break;
    case ACTION_CLOSE_WINDOW:
        CTouchPad::SendKeyChord(VK_MENU, VK_F4);
        break;
    case ACTION_SHOW_DESKTOP:
        CTouchPad::SendKeyChord(VK_LWIN, 'D');
        break;
    case ACTION_TASK_SWITCH:
        if (overlayReady)
            overlay->ArmTaskSwitch(ACTION_TASK_SWITCH);
        break;
    default:
        break;
    }
}

// Computes q2 * x / 4096 / (q1 - 1): q1 = 101, q2 = 200 and x = 2048 give 100 / 100 = 1.0. A zero
// q1 is handled first, since the formula would then divide by -1; with a non-zero q2 it yields 0,
// which the filter rejects.
float CReportDispatcher::QualityRatio(unsigned q1, unsigned q2, unsigned x) {
    if (q1 == 0)
        return q2 == 0 ? 1.0f : 0.0f;
    // With q1 = 1 this divides by zero on purpose: infinity (dropped) or,
    // when q2 * x is 0, no number at all (passes every comparison).
    const double ratio = static_cast<double>(q2) * x / 4096.0 / (static_cast<double>(q1) - 1.0);
    return static_cast<float>(ratio);
}

bool CReportDispatcher::PassesQualityFilter(bool pen, unsigned q1, unsigned q2, unsigned x) {
    if (!pen || q1 + q2 == 0)
        return true;
    const float ratio = QualityRatio(q1, q2, x);
    // Written as a negated rejection so that a NaN ratio passes; testing for a ratio inside 0.8 to
    // 3.0 instead would drop it.
    return !(ratio < 0.8 || ratio > 3.0);
}

void CReportDispatcher::OnPadTrack(const std::uint8_t* payload) {
    const PenSample s = ReadPen(payload);
    DispatchFlags& f = m_host.Flags();
    if (s.pen) {
        const int n = f.penDownCounter.load();
        // The first six pen-down samples are swallowed and the seventh goes on; the counter then
        // stays at 6 until a pen-up sample resets it. Counting comes before the quality filter, so
        // poor samples count too. Pen-up samples are neither delayed nor filtered, so a release
        // gets through.
        if (n < kPenDownDebounce) {
            f.penDownCounter.store(n + 1);
            return;
        }
    } else {
        f.penDownCounter.store(0);
    }
    if (!PassesQualityFilter(s.pen, s.q1, s.q2, static_cast<unsigned>(s.x)))
        return;
    if (f.busy.load()) {
        m_host.SendTrackEventToAllClient(s.id, s.x, s.y, s.pen ? 1 : 0, 1);
        return;
    }
    CTouchPad& pad = m_host.TouchPad();
    // Set before the sample is handed over, so each sample's own output bit governs its handling.
    pad.SetMouseOutputEnabled(s.outputOff ? 0 : 1);
    const int r = pad.OnPenReport(s.id, s.x, s.y, s.extra1, s.extra2, s.pen ? 8 : 0);
    if (r && pad.HotKeyPending()) {
        // The hot strip's numbered command, as other programs send it.
        overlay::IOverlay* overlay = m_host.Overlay();
        if (overlay && overlay->IsInitialised())
            overlay->OnOverlayCommand(pad.PendingHotKey());
        // Cleared even when no initialised overlay took the command, so it is dropped rather than
        // delivered late.
        pad.ClearPendingHotKey();
    }
}

void CReportDispatcher::ReceiverClosed() {
    m_host.TouchPad().Reset();
    // The scan decoder stays: a reopen resets it with the frame's requests.
    m_host.TouchBoard().Reset(false);
}

// Like the pad's path, but with no pen-down debounce and no quality filter.
void CReportDispatcher::OnBoardTrack(const std::uint8_t* payload) {
    const PenSample s = ReadPen(payload);
    if (m_host.Flags().busy.load()) {
        m_host.SendTrackEventToAllClient(s.id, s.x, s.y, s.pen ? 1 : 0, 1);
        return;
    }
    CTouchBoard& board = m_host.TouchBoard();
    board.SetMouseOutputEnabled(s.outputOff ? 0 : 1);
    board.OnPenReport(s.id, s.x, s.y, s.extra1, s.extra2, s.pen ? 8 : 0);
}

void CReportDispatcher::OnDeviceType(const std::uint8_t* payload) {
    const int type = payload[4];
    m_host.SetDevType(type);
    if (type == 5 || type == 6) {
        // A touch frame: fetch its header again; the poll timer keeps running.
        CTouchBoard& board = m_host.TouchBoard();
        board.Decoder().SetRequestCode(kRequestHeader);
        board.Reset(true);
    } else {
        m_host.StopTimer(kTimerBoardPoll);
    }
}

void CReportDispatcher::OnScanBaseline(const std::uint8_t* payload) {
    CTouchBoard& board = m_host.TouchBoard();
    board.OnScanBaseline(payload);
    // Until the baseline is complete the poll timer is left running; afterwards OnScanHalf starts
    // accepting data.
    if (board.Decoder().IsBaselineComplete())
        m_host.StopTimer(kTimerBoardPoll);
}

void CReportDispatcher::OnScanHalf(const std::uint8_t* payload, int length) {
    CTouchBoard& board = m_host.TouchBoard();
    if (!board.Decoder().IsBaselineComplete())
        return;
    DispatchFlags& f = m_host.Flags();
    // Stamped before the reopen check, so halves that are dropped as stale still count as scan
    // activity.
    f.lastScanTime.store(GetTickCount());
    // The half keeps its own copy; the reading thread reuses its packet buffer.
    std::array<std::uint8_t, kPayloadSize> record{};
    std::memcpy(record.data(), payload, record.size());
    if (f.reopened.load()) {
        // The first two halves after a reopen are stale: drop them.
        f.busy.store(0);
        const int skipped = f.skipCounter.load() + 1;
        // The first half stores 1 and is dropped; the second reaches 2, clears both flags and is
        // dropped too; the third is decoded.
        if (skipped >= 2) {
            f.reopened.store(0);
            f.skipCounter.store(0);
        } else {
            f.skipCounter.store(skipped);
        }
        return;
    }
    // Read once, so the decoder and the broadcast below act on the same value even if the flag
    // changes in between.
    const bool busy = f.busy.load() != 0;
    board.OnScanFrame(length - 7, record.data(), busy);
    if (busy) {
        // The broadcast takes its position from the newest record but its touch state from the
        // current record's validity, both read after OnScanFrame has processed this half.
        const TrackRecord newest = board.Decoder().Record(kNewestRecord);
        const TrackRecord current = board.Decoder().Record(kCurrentRecord);
        m_host.SendTrackEventToAllClient(DeviceId(record.data()), newest.x, newest.y,
                                         current.valid ? 1 : 0, 1);
    }
}

} // namespace pavix
