#pragma once
// The floating clock window: a round, frameless face that serves as wall clock,
// counter and countdown timer, configured through its right-click menu.
#include "clock/ClockSettings.h"
#include "platform/TimeCount.h"

#include <QDialog>
#include <QPoint>
#include <functional>
#include <memory>

namespace pavix::clock {

class CAnalogTimer;
class CClockPeers;
class CDlgTimerSetting;
class CTimerMenu;
class IClockDesktop;

class CDlgTimer : public QDialog {
    Q_OBJECT
  public:
    explicit CDlgTimer(const ClockSettings& settings, QWidget* parent = nullptr);
    ~CDlgTimer() override;

    // The overlay's Time command: hides a shown clock (keeping its settings) or shows it.
    void ToggleClockWindow();
    // Runs a menu or wheel command.
    void OnCommand(int command);
    // The answer to another copy's "WM_DLGTIMER_INIT".
    long OnDlgTimerInit() const;
    // Fills the right-click menu for the current state.
    void FillMenu(CTimerMenu& menu) const;

    CAnalogTimer& Face() const { return *m_pFace; }
    int Skin() const { return m_nSkin; }
    int Type() const { return m_nType; }
    int OnTop() const { return m_bOnTop; }
    int Transparency() const { return m_byTransparency; }
    int Stopped() const { return m_bStopped; }
    int ShowHourHand() const { return m_bShowHour; }
    int ShowMinuteHand() const { return m_bShowMinute; }
    int ShowSecondHand() const { return m_bShowSecond; }

    const CClockPeers& Peers() const { return *m_pPeers; }

    // Tests: another desktop (not owned), and who answers the timer dialog.
    void SetDesktop(IClockDesktop* desktop);
    // Shows the dialog without waiting and calls done with its result.
    using SettingRunner = std::function<void(CDlgTimerSetting&, std::function<void(int)> done)>;
    void SetSettingRunner(SettingRunner runner) { m_runSetting = std::move(runner); }

    void reject() override; // Escape does not close the clock

  protected:
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void InitDialog();
    WId NativeId() const; // the native window now shown, which flag changes replace
    void KeepOnScreen();
    void ApplySkin();
    void ApplyType();
    // Shows count on the face, following the wall clock or not.
    void ShowCount(TimeCount count, bool followClock);
    void ApplyOnTop();
    void ApplyOpacity();
    void UpdateShape();
    void PassClickThrough(QPoint global);
    void Exit();
    void SaveUserSettings();
    void SaveSettings();

    ClockSettings m_settings;
    CAnalogTimer* m_pFace;
    std::unique_ptr<CClockPeers> m_pPeers;
    IClockDesktop* m_pDesktop;
    SettingRunner m_runSetting;
    int m_nSkin = 0;
    int m_nType = 0;
    int m_bDragging = 0;
    int m_bOnTop = 0;
    int m_bShowHour = 1;
    int m_bShowMinute = 1;
    int m_bShowSecond = 1;
    int m_bStopped = 0;
    QPoint m_ptGrab;
    QPoint m_ptPress; // screen point of the press, to tell a click from a drag
    int m_byTransparency = 255;
};

} // namespace pavix::clock
