/*
 * Turns tablet pen reports into cursor moves, clicks, drags and hot keys, and synthesises input
 * for the tablet's keys. OnPenReport accepts the calibrated device, follows the button bits, runs
 * a pen-down or pen-up step and then stores the pen bit, so that the step still sees the previous
 * one. With mouse output on, a short touch becomes a click or a hot key when it ends; with it off,
 * the touch drags. Pen state is guarded by m_mutex, while the static senders take no lock.
 */
#include "pointer/CTouchPad.h"

#include "platform/InputInjector.h"
#include "platform/MulDiv.h"
#include "pointer/PointerInput.h"
#include "pointer/PointerScreen.h"

#include <cstdlib>

namespace pavix {

ScreenSizeCell CTouchPad::s_screen;
// One set for all CTouchPad objects, because the key senders are static; resetting or destroying
// any of them releases it.
HeldButtons CTouchPad::s_keyButtons;

namespace {
constexpr int kStillAbs = 100;   // long press: movement per report
constexpr int kTapAbs = 1000;    // tap and move threshold
constexpr Tick kMoveAfter = 300; // moves start after this long in a touch
constexpr Tick kHoldFrom = 2500; // right click window (exclusive start)
constexpr Tick kHoldUntil = 3000;
constexpr Tick kTapMin = 10;
constexpr Tick kTapMax = 300;
constexpr Tick kClickReuse = 1500;
constexpr Tick kDoubleMin = 300;
constexpr Tick kDoubleMax = 1500;
constexpr Tick kDoubleSingle = 900;
constexpr int kHotKeys = 13;
} // namespace

CTouchPad::CTouchPad() {
    m_hold.start = GetTickCount();
    // ResetLocked would also release the shared s_keyButtons, which a new object has not pressed.
    ClearState();
}

CTouchPad::~CTouchPad() {
    std::lock_guard lock(m_mutex);
    ReleaseHeld();
}

void CTouchPad::SetCalibration(std::uint32_t id, const std::int32_t X[4], const std::int32_t Y[4]) {
    std::lock_guard lock(m_mutex);
    m_cal.deviceId = id;
    for (int i = 0; i < 4; ++i) {
        m_cal.X[i] = X[i];
        m_cal.Y[i] = Y[i];
    }
    m_bCalibrated = 1;
    ResetLocked();
}

bool CTouchPad::IsCalibrated() const {
    std::lock_guard lock(m_mutex);
    return m_bCalibrated != 0;
}

PadCalibration CTouchPad::Calibration() const {
    std::lock_guard lock(m_mutex);
    return m_cal;
}

bool CTouchPad::HotKeyPending() const {
    std::lock_guard lock(m_mutex);
    return m_bHotKeyPending != 0;
}

std::int16_t CTouchPad::PendingHotKey() const {
    std::lock_guard lock(m_mutex);
    return m_hotKey;
}

void CTouchPad::ClearPendingHotKey() {
    std::lock_guard lock(m_mutex);
    m_bHotKeyPending = 0;
    m_hotKey = 0;
}

MapPoint CTouchPad::MapToScreen(int x, int y) const {
    return pavix::MapToScreen(m_cal, x, y, ScreenWidth(), ScreenHeight());
}

MapPoint CTouchPad::MapToAbsolute(int x, int y) const {
    return pavix::MapToAbsolute(m_cal, x, y);
}

void CTouchPad::Reset() {
    std::lock_guard lock(m_mutex);
    ResetLocked();
}

void CTouchPad::ResetLocked() {
    // The touch is over: nothing it pressed may stay down.
    ReleaseHeld();
    ClearState();
}

void CTouchPad::ReleaseHeld() {
    m_held.ReleaseAll();
    s_keyButtons.ReleaseAll();
}

// Does not touch m_held, so ResetLocked releases the buttons first. A waiting hot key outlives the
// reset.
void CTouchPad::ClearState() {
    m_buttons = {};
    m_lastAbs = {0, 0};
    m_lastReportTime = GetTickCount();
    m_bLeftHeld = 0;
    m_hold.bFired = 0;
    m_clicks.abs = {-1, -1};
    m_clicks.time = GetTickCount();
}

int CTouchPad::OnPenReport(std::uint32_t id, int x, int y, int, int, int buttons) {
    std::lock_guard lock(m_mutex);
    if (!m_bCalibrated || id != m_cal.deviceId)
        return 0;
    m_buttons.Update(buttons, m_bMouseOutput.load() != 0, MapToAbsolute(x, y), m_held);
    const std::uint8_t pen = static_cast<std::uint8_t>(buttons & 0x08);
    const int r = pen ? PenDownStep(x, y) : PenUpStep();
    if (r)
        m_buttons.SetPen(pen);
    return r;
}

// Screen movement since the last report, in absolute units; m_cursor already
// holds this report's pixel.
MapPoint CTouchPad::DeltaAbs() const {
    const MapPoint before = MapToScreen(m_lastRaw.x, m_lastRaw.y);
    return {MulDiv(m_cursor.x - before.x, 65535, ScreenWidth()),
            MulDiv(m_cursor.y - before.y, 65535, ScreenHeight())};
}

// Sends the move unless the touch is young and the step since the last report small. On a screen
// 1920 wide, within the first 300 ms, 29 pixels give 990 units and are held back, while 30 give
// 1024 and are sent.
void CTouchPad::MoveUnlessStill(MapPoint dA, Tick now) {
    const bool still = std::abs(dA.x) <= kTapAbs && std::abs(dA.y) <= kTapAbs &&
                       now - m_touchStartTime <= kMoveAfter;
    if (still)
        return;
    m_lastMoved = m_cursor;
    SendAbsolute(
        m_held, MOUSEEVENTF_MOVE,
        {MulDiv(m_cursor.x, 65535, ScreenWidth()), MulDiv(m_cursor.y, 65535, ScreenHeight())});
}

int CTouchPad::PenDownStep(int x, int y) {
    const Tick now = GetTickCount();
    const MapPoint abs = MapToAbsolute(x, y);
    m_cursor = MapToScreen(x, y);
    // The mapped pixel is on the pen's screen; the cursor moves in the desktop.
    int desktopX = m_cursor.x, desktopY = m_cursor.y;
    PointerPixelToDesktop(desktopX, desktopY);
    Injector().SetCursorPos(desktopX, desktopY);

    if (m_buttons.penDown == 0) {
        m_touchStartAbs = abs;
        m_touchStartTime = now;
        m_lastMoved = m_cursor;
    } else if (m_bMouseOutput.load()) {
        // Mouse output came back on during a drag, so the button that the drag pressed is let go
        // before normal handling goes on.
        if (m_bLeftHeld) {
            m_bLeftHeld = 0;
            SendButton(m_held, 0, 1);
        }
        const MapPoint dA = DeltaAbs();
        const bool still = std::abs(dA.x) <= kStillAbs && std::abs(dA.y) <= kStillAbs;
        if (m_hold.Step(still, m_bSimulateRight.load(), now, kHoldFrom, kHoldUntil)) {
            const MapPoint p = m_clicks.Reuse(m_touchStartAbs, now, kClickReuse);
            m_clicks = {m_touchStartAbs, now};
            SendRightClick(m_held, p);
        }
        MoveUnlessStill(dA, now);
    } else {
        // Mouse output off: the touch drags with the left button held.
        if (!m_bLeftHeld) {
            m_bLeftHeld = 1;
            SendButton(m_held, 0, 0);
        }
        MoveUnlessStill(DeltaAbs(), now);
    }
    m_lastRaw = {x, y};
    m_lastAbs = abs;
    m_lastReportTime = now;
    return 1;
}

int CTouchPad::PenUpStep() {
    m_hold.bRunning = 0;
    if (m_bLeftHeld) {
        m_bLeftHeld = 0;
        SendButton(m_held, 0, 1);
    }
    if (m_buttons.penDown == 0)
        return 1;
    m_hold.bFired = 0;
    if (!m_bMouseOutput.load())
        return 1;
    if (!m_singleClickSet) {
        m_singleClickSet = true;
        // Dates the last single click further back than kDoubleSingle, so the first tap cannot
        // count as a double.
        m_lastSingleClickTime = GetTickCount() - 1500;
    }
    const Tick t = GetTickCount();
    // The up report's position is not used: m_lastAbs comes from the last pen-down report.
    const bool tap = std::abs(m_lastAbs.x - m_touchStartAbs.x) <= kTapAbs &&
                     std::abs(m_lastAbs.y - m_touchStartAbs.y) <= kTapAbs &&
                     t - m_touchStartTime >= kTapMin && t - m_touchStartTime <= kTapMax;
    if (!tap)
        return 1;

    // Tests the raw device x against the right edge. A tap beyond it returns before the click
    // code, so it leaves the double-click history as it was.
    if (m_lastRaw.x > m_cal.X[1]) {
        // Hot strip. Equal top-right and bottom-right heights leave no
        // strip to divide, so such a calibration gives no hot key.
        const std::int64_t span = static_cast<std::int64_t>(m_cal.Y[2]) - m_cal.Y[3];
        if (span != 0) {
            // Scales the height below the top-right corner to a key number counted from 1. With
            // Y[3] = 1000 and Y[2] = 14000, y = 1500 gives 6500 / 13000 + 1 = 1, and y = 13500
            // gives 162500 / 13000 + 1 = 13. The 64-bit operands keep the product from
            // overflowing.
            const std::int64_t n =
                (static_cast<std::int64_t>(m_lastRaw.y) - m_cal.Y[3]) * kHotKeys / span + 1;
            m_bHotKeyPending = 1;
            m_hotKey = static_cast<std::int16_t>(static_cast<std::uint16_t>(n));
        }
        return 1;
    }

    const MapPoint p = m_clicks.Reuse(m_touchStartAbs, t, kClickReuse);
    // If the positions match, taps lifted at 2000, 2500 and 3000, the first a single, give a
    // single, a double and a single: the third is 500 after the last click but 1000 after the last
    // single, past the limit of 900.
    const bool isDouble = t - m_clicks.time >= kDoubleMin && t - m_clicks.time <= kDoubleMax &&
                          std::abs(p.x - m_clicks.abs.x) <= kTapAbs &&
                          std::abs(p.y - m_clicks.abs.y) <= kTapAbs &&
                          t - m_lastSingleClickTime < kDoubleSingle;
    SendLeftClicks(m_held, isDouble ? 2 : 1, p);
    if (!isDouble)
        m_lastSingleClickTime = t;
    m_clicks.abs = m_touchStartAbs;
    m_clicks.time = t;
    return 1;
}

void CTouchPad::SendRelativeMove(int dx, int dy) {
    SendMouseRecord(MOUSEEVENTF_MOVE, dx, dy);
}

void CTouchPad::SendMouseButton(int button, int action) {
    SendButton(s_keyButtons, button, action);
}

// The caller picks the set that notes the press: m_held for the pen, s_keyButtons for the keys.
// Action 0 skips the up record and 1 skips the down record; any other value, such as 2, passes all
// three tests and gives down, pause, up.
void CTouchPad::SendButton(HeldButtons& held, int button, int action) {
    std::uint32_t down = MOUSEEVENTF_LEFTDOWN, up = MOUSEEVENTF_LEFTUP;
    if (button == 1) {
        down = MOUSEEVENTF_MIDDLEDOWN;
        up = MOUSEEVENTF_MIDDLEUP;
    } else if (button == 2) {
        down = MOUSEEVENTF_RIGHTDOWN;
        up = MOUSEEVENTF_RIGHTUP;
    }
    // The button acts where the cursor is: its position rides along, no move flag.
    const CursorPoint at = Injector().GetCursorPos();
    if (action != 1)
        held.Send(down, at.x, at.y);
    if (action != 0 && action != 1)
        PauseBetweenRecords();
    if (action != 0)
        held.Send(up, at.x, at.y);
}

void CTouchPad::SendKeyTap(std::uint16_t vk) {
    SendKeyRecord(vk, 0);
    PauseBetweenRecords();
    SendKeyRecord(vk, KEYEVENTF_KEYUP);
}

// The second key goes down while the first is held, so the two overlap as a chord; vk1 is then let
// go before vk2.
void CTouchPad::SendKeyChord(std::uint16_t vk1, std::uint16_t vk2) {
    SendKeyRecord(vk1, 0);
    PauseBetweenRecords();
    SendKeyRecord(vk2, 0);
    PauseBetweenRecords();
    SendKeyRecord(vk1, KEYEVENTF_KEYUP);
    PauseBetweenRecords();
    SendKeyRecord(vk2, KEYEVENTF_KEYUP);
}

} // namespace pavix
