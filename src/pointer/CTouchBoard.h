#pragma once
// The pen on a board (or a touch frame) as the mouse, from absolute
// positions: the cursor jumps under the pen, the tip presses the left button
// (LeftCtrl) or a short tap clicks, a still press of 2 to 3 s right-clicks,
// a quick second tap double-clicks. Touch frames send raw scans, which the
// board's scan decoder turns into touches.
#include "platform/Tick.h"
#include "pointer/CScanDecoder.h"
#include "pointer/CalibrationMapping.h"
#include "pointer/CalibrationRecords.h"
#include "pointer/HeldButtons.h"
#include "pointer/PointerButtons.h"
#include "pointer/PointerGestures.h"
#include "pointer/PointerScreen.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace pavix {

class CTouchBoard {
  public:
    CTouchBoard();
    virtual ~CTouchBoard();
    CTouchBoard(const CTouchBoard&) = delete;
    CTouchBoard& operator=(const CTouchBoard&) = delete;

    void SetCalibration(std::uint32_t id, const std::int32_t X[3], const std::int32_t Y[3]);
    bool IsCalibrated() const;
    BoardCalibration Calibration() const;

    // One absolute pen report; buttons bit 3 is the pen. Nonzero when used.
    int OnPenReport(std::uint32_t id, int x, int y, int extra1, int extra2, int buttons);
    // A touch from the scan decoder; no calibration or id test.
    void OnScanTouch(bool down);
    // Clears the pointer state and releases every button the board holds
    // (so does the destructor); full also resets the scan decoder.
    void Reset(bool full);

    void SetMouseOutputEnabled(int enabled) { m_bMouseOutput.store(enabled ? 1 : 0); }
    int MouseOutputEnabled() const { return m_bMouseOutput.load(); }
    void SetLeftCtrl(bool on) { m_bLeftCtrl.store(on); }
    void SetSimulateRight(bool on) { m_bSimulateRight.store(on); }

    // Touch-frame reports (reading thread).
    void OnScanHeader(const std::uint8_t* payload) { m_decoder.OnScanHeader(payload); }
    void OnScanBaseline(const std::uint8_t* payload) { m_decoder.OnScanBaseline(payload); }
    void OnScanFrame(int count, const std::uint8_t* payload, bool busy);
    // UI thread: the 45 ms poll reads these, the 15 ms timer expires the history.
    CScanDecoder& Decoder() { return m_decoder; }
    const CScanDecoder& Decoder() const { return m_decoder; }

    MapPoint MapToScreen(int x, int y) const;
    MapPoint MapToAbsolute(int x, int y) const;

    static int ScreenWidth() { return s_screen.Width(); }
    static int ScreenHeight() { return s_screen.Height(); }
    static void SetScreenSize(int width, int height) { s_screen.Set(width, height); }

  private:
    int Report(int x, int y, int buttons, bool buttonRecords);
    void ScanTouch(bool down, MapPoint point);
    int PenDownStep(int x, int y);
    int PenUpStep();
    void ResetLocked();

    static ScreenSizeCell s_screen;

    mutable std::mutex m_mutex; // SetCalibration and Reset run on the UI thread
    std::atomic<int> m_bMouseOutput{1};
    std::atomic<bool> m_bLeftCtrl{true};
    std::atomic<bool> m_bSimulateRight{true};
    int m_bCalibrated = 0;
    BoardCalibration m_cal;
    PointerButtons m_buttons;
    HeldButtons m_held;
    MapPoint m_lastRaw, m_lastAbs, m_touchStartAbs, m_cursor, m_lastMoved;
    LongPress m_hold;
    ClickMemory m_clicks;
    Tick m_lastReportTime = 0, m_touchStartTime = 0;
    Tick m_lastLeftDownTime = 0, m_prevLeftDownTime = 0;
    // The LeftCtrl switch as it was when this touch began: a switch mid-touch
    // must neither strand the tip's press nor send an up without a down.
    bool m_bTouchLeftCtrl = false;
    bool m_singleClickSet = false;
    Tick m_lastSingleClickTime = 0;
    CScanDecoder m_decoder;
};

} // namespace pavix
