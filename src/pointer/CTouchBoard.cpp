/*
 * Turns pen reports and decoded frame touches into cursor moves, button presses and clicks. A pen
 * report must carry the calibrated device id; a scan touch skips that test. Both then meet in
 * Report, under m_mutex, which runs a pen-down or a pen-up step. The steps share the touch's start
 * point, start time and last point, from which the pen-up step judges whether it was a tap. Button
 * records go through m_held, so a reset can release what is still down.
 */
#include "pointer/CTouchBoard.h"

#include "platform/InputInjector.h"
#include "platform/MulDiv.h"
#include "pointer/PointerInput.h"
#include "pointer/PointerScreen.h"

#include <cstdlib>

namespace pavix {

ScreenSizeCell CTouchBoard::s_screen;

namespace {
constexpr int kStillAbs = 100;   // long press: movement per report
constexpr int kTapAbs = 1800;    // tap and drag threshold
constexpr Tick kDragAfter = 199; // moves start after this long in a touch
constexpr Tick kHoldFrom = 2000; // right click window (exclusive start)
constexpr Tick kHoldUntil = 3000;
constexpr Tick kTapMin = 15;
constexpr Tick kTapMax = 199;
constexpr Tick kClickReuse = 1500;
constexpr Tick kDoubleMin = 200;
constexpr Tick kDoubleMax = 1500;
constexpr Tick kDoubleSingle = 800;
constexpr Tick kLeftCtrlDouble = 800;
} // namespace

CTouchBoard::CTouchBoard() {
    const Tick now = GetTickCount();
    m_hold.start = now;
    // No earlier pen-down: the first LeftCtrl touch is never a double.
    m_lastLeftDownTime = m_prevLeftDownTime = now - kLeftCtrlDouble;
    ResetLocked();
    m_decoder.Reset();
}

CTouchBoard::~CTouchBoard() {
    std::lock_guard lock(m_mutex);
    ResetLocked();
}

void CTouchBoard::SetCalibration(std::uint32_t id, const std::int32_t X[3],
                                 const std::int32_t Y[3]) {
    std::lock_guard lock(m_mutex);
    m_cal.deviceId = id;
    for (int i = 0; i < 3; ++i) {
        m_cal.X[i] = X[i];
        m_cal.Y[i] = Y[i];
    }
    m_bCalibrated = 1;
    ResetLocked();
}

bool CTouchBoard::IsCalibrated() const {
    std::lock_guard lock(m_mutex);
    return m_bCalibrated != 0;
}

BoardCalibration CTouchBoard::Calibration() const {
    std::lock_guard lock(m_mutex);
    return m_cal;
}

// Takes no lock, and neither does MapToAbsolute: the pen steps call both with m_mutex held, and a
// thread cannot lock a std::mutex twice.
MapPoint CTouchBoard::MapToScreen(int x, int y) const {
    return pavix::MapToScreen(m_cal, x, y, ScreenWidth(), ScreenHeight());
}

MapPoint CTouchBoard::MapToAbsolute(int x, int y) const {
    return pavix::MapToAbsolute(m_cal, x, y);
}

void CTouchBoard::Reset(bool full) {
    {
        std::lock_guard lock(m_mutex);
        ResetLocked();
    }
    if (full)
        m_decoder.Reset();
}

// Callers hold m_mutex, except the constructor, whose object no other thread knows yet. Clearing
// m_buttons sets penDown to 0, so if the pen is still on the board, its next report starts a new
// touch with its own start point.
void CTouchBoard::ResetLocked() {
    // The touch is over: a tip or button it pressed may not stay down.
    m_held.ReleaseAll();
    m_buttons = {};
    m_lastAbs = {0, 0};
    m_lastReportTime = GetTickCount();
    m_hold.bFired = 0;
    m_clicks.abs = {-1, -1};
    m_clicks.time = GetTickCount();
}

int CTouchBoard::OnPenReport(std::uint32_t id, int x, int y, int, int, int buttons) {
    std::lock_guard lock(m_mutex);
    if (!m_bCalibrated || id != m_cal.deviceId)
        return 0;
    return Report(x, y, buttons, true);
}

void CTouchBoard::OnScanTouch(bool down) {
    ScanTouch(down, m_decoder.AveragedPoint());
}

void CTouchBoard::ScanTouch(bool down, MapPoint point) {
    std::lock_guard lock(m_mutex);
    Report(point.x, point.y, down ? 0x08 : 0, false);
}

void CTouchBoard::OnScanFrame(int count, const std::uint8_t* payload, bool busy) {
    // The decoder's lock is released before the pointer acts, so the UI
    // thread's timers never wait on the 2 ms pauses of synthesised input.
    const ScanOutcome out = m_decoder.OnScanFrame(count, payload, busy);
    if (out.kind != ScanOutcome::None)
        ScanTouch(out.kind == ScanOutcome::Down, out.point);
}

// The step runs before SetPen, so penDown still holds the previous report's value; that is how a
// step knows the first report of a touch or of a lift. Scan touches skip the button update because
// they carry the pen bit alone.
int CTouchBoard::Report(int x, int y, int buttons, bool buttonRecords) {
    if (buttonRecords)
        m_buttons.Update(buttons, m_bMouseOutput.load() != 0, MapToAbsolute(x, y), m_held);
    const std::uint8_t pen = static_cast<std::uint8_t>(buttons & 0x08);
    const int r = pen ? PenDownStep(x, y) : PenUpStep();
    if (r)
        m_buttons.SetPen(pen);
    return r;
}

int CTouchBoard::PenDownStep(int x, int y) {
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
        m_bTouchLeftCtrl = m_bLeftCtrl.load();
        if (m_bTouchLeftCtrl) {
            SendAbsolute(m_held, MOUSEEVENTF_LEFTDOWN, {0, 0});
            // The earlier press time is kept because PenUpStep measures from it to the lift. With
            // pen-downs at 1000 and 1500 and a lift at 1600, the result is 600, under 800, so an
            // extra click follows.
            m_prevLeftDownTime = m_lastLeftDownTime;
            m_lastLeftDownTime = now;
        }
    } else if (m_bMouseOutput.load()) {
        // Maps the previous raw point again, so m_lastRaw may be overwritten only after this. On a
        // screen 1920 wide, 2 pixels give 68 units and count as still, while 3 give 102 and do
        // not.
        const MapPoint before = MapToScreen(m_lastRaw.x, m_lastRaw.y);
        const MapPoint dA = {MulDiv(m_cursor.x - before.x, 65535, ScreenWidth()),
                             MulDiv(m_cursor.y - before.y, 65535, ScreenHeight())};
        const bool still = std::abs(dA.x) <= kStillAbs && std::abs(dA.y) <= kStillAbs;
        if (m_hold.Step(still, m_bSimulateRight.load(), now, kHoldFrom, kHoldUntil)) {
            const MapPoint p = m_clicks.Reuse(m_touchStartAbs, now, kClickReuse);
            m_clicks = {m_touchStartAbs, now};
            SendRightClick(m_held, p);
        }
        // Holds back the move record while both the step since the last report and the age of the
        // touch are small. At 150 ms a step of 1800 is held back and 1801 is sent; from 200 ms on,
        // even a step of 0 is sent.
        const bool early = std::abs(dA.x) <= kTapAbs && std::abs(dA.y) <= kTapAbs &&
                           now - m_touchStartTime <= kDragAfter;
        if (!early) {
            m_lastMoved = m_cursor;
            SendAbsolute(m_held, MOUSEEVENTF_MOVE,
                         {MulDiv(m_cursor.x, 65535, ScreenWidth()),
                          MulDiv(m_cursor.y, 65535, ScreenHeight())});
        }
    }
    m_lastRaw = {x, y};
    m_lastAbs = abs;
    m_lastReportTime = now;
    return 1;
}

int CTouchBoard::PenUpStep() {
    m_hold.bRunning = 0;
    // Up reports that follow the lift end here, so one touch is judged once.
    if (m_buttons.penDown == 0)
        return 1;
    m_hold.bFired = 0;
    const bool leftCtrl = m_bTouchLeftCtrl;
    if (leftCtrl) {
        SendAbsolute(m_held, MOUSEEVENTF_LEFTUP, {0, 0});
        // Two pen-downs close together: the tip alone cannot double-click.
        if (GetTickCount() - m_prevLeftDownTime < kLeftCtrlDouble) {
            PauseBetweenRecords();
            SendLeftClicks(m_held, 1, m_touchStartAbs);
        }
    }
    if (!m_bMouseOutput.load() || leftCtrl)
        return 1;
    if (!m_singleClickSet) {
        m_singleClickSet = true;
        m_lastSingleClickTime = GetTickCount() - 1500;
    }
    const Tick t = GetTickCount();
    const bool tap = std::abs(m_lastAbs.x - m_touchStartAbs.x) <= kTapAbs &&
                     std::abs(m_lastAbs.y - m_touchStartAbs.y) <= kTapAbs &&
                     t - m_touchStartTime >= kTapMin && t - m_touchStartTime <= kTapMax;
    if (!tap)
        return 1;
    // Take taps on one spot lifted at 1000, 1400 and 1800, the first a single. The second is a
    // double, 400 after both the last click and the last single. The third is 400 after the last
    // click but 800 after the last single, which is not below 800, so it is a single.
    const bool isDouble = t - m_clicks.time >= kDoubleMin && t - m_clicks.time <= kDoubleMax &&
                          std::abs(m_touchStartAbs.x - m_clicks.abs.x) <= kTapAbs &&
                          std::abs(m_touchStartAbs.y - m_clicks.abs.y) <= kTapAbs &&
                          t - m_lastSingleClickTime < kDoubleSingle;
    SendLeftClicks(m_held, isDouble ? 2 : 1, m_touchStartAbs);
    if (!isDouble)
        m_lastSingleClickTime = t;
    m_clicks.abs = m_touchStartAbs;
    m_clicks.time = t;
    return 1;
}

} // namespace pavix
