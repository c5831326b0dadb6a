#pragma once
// The pen on the tablet as the mouse, through the four-corner calibration:
// taps click, a quick second tap double-clicks, a long still press
// right-clicks, report flag bit 1 drags, and a strip right of the
// calibrated area is a column of 13 hot keys for the overlay.
#include "platform/Tick.h"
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

class CTouchPad {
  public:
    CTouchPad();
    virtual ~CTouchPad();
    CTouchPad(const CTouchPad&) = delete;
    CTouchPad& operator=(const CTouchPad&) = delete;

    // Installs a calibration (UI thread) and resets the pointer state.
    void SetCalibration(std::uint32_t id, const std::int32_t X[4], const std::int32_t Y[4]);
    bool IsCalibrated() const;
    PadCalibration Calibration() const;

    // One pen report (reading thread); buttons bit 3 is the pen. Nonzero when used.
    int OnPenReport(std::uint32_t id, int x, int y, int extra1, int extra2, int buttons);
    // Clears the pointer state and releases every button the tablet holds,
    // by pen or by key; so does the destructor.
    void Reset();

    void SetMouseOutputEnabled(int enabled) { m_bMouseOutput.store(enabled ? 1 : 0); }
    int MouseOutputEnabled() const { return m_bMouseOutput.load(); }
    void SetSimulateRight(bool on) { m_bSimulateRight.store(on); }

    // The hot key a tap in the strip left for the dispatcher.
    bool HotKeyPending() const;
    std::int16_t PendingHotKey() const;
    void ClearPendingHotKey();

    MapPoint MapToScreen(int x, int y) const;
    MapPoint MapToAbsolute(int x, int y) const;

    static int ScreenWidth() { return s_screen.Width(); }
    static int ScreenHeight() { return s_screen.Height(); }
    static void SetScreenSize(int width, int height) { s_screen.Set(width, height); }

    // Input synthesis for the tablet keys; records 2 ms apart.
    static void SendRelativeMove(int dx, int dy);
    // button 1 middle, 2 right, other left; action 0 down, 1 up, other click.
    static void SendMouseButton(int button, int action);
    static void SendKeyTap(std::uint16_t vk);
    static void SendKeyChord(std::uint16_t vk1, std::uint16_t vk2);

  private:
    // The records of SendMouseButton, noted in held.
    static void SendButton(HeldButtons& held, int button, int action);
    int PenDownStep(int x, int y);
    int PenUpStep();
    void ResetLocked();
    // Up records for what the pen and the tablet's keys hold.
    void ReleaseHeld();
    void ClearState();
    MapPoint DeltaAbs() const;
    void MoveUnlessStill(MapPoint dA, Tick now);

    static ScreenSizeCell s_screen;
    // What the tablet's keys hold (a right press waits for its own key).
    static HeldButtons s_keyButtons;

    mutable std::mutex m_mutex; // SetCalibration and Reset run on the UI thread
    int m_bCalibrated = 0;
    PadCalibration m_cal;
    std::atomic<int> m_bMouseOutput{1};
    std::atomic<bool> m_bSimulateRight{true};
    PointerButtons m_buttons;
    HeldButtons m_held;
    MapPoint m_lastRaw, m_lastAbs, m_touchStartAbs, m_cursor, m_lastMoved;
    int m_bLeftHeld = 0;
    LongPress m_hold;
    ClickMemory m_clicks;
    Tick m_lastReportTime = 0, m_touchStartTime = 0;
    bool m_singleClickSet = false;
    Tick m_lastSingleClickTime = 0;
    int m_bHotKeyPending = 0;
    std::int16_t m_hotKey = 0;
};

} // namespace pavix
