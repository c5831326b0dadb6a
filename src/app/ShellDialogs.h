#pragma once
// The windows the tray controller opens: the calibration and channel dialogs,
// splash, version and about, and the tool bar. Each is shown with open() and
// ends through its finished signal; nothing here waits.
#include "app/AfterFirstShow.h"
#include "app/ControllerLinks.h"

#include <QDialog>
#include <QPointer>

#include <memory>
#include <vector>

namespace pavix {

namespace overlay {
class CDlgToolRight;
}

class CPavixApp;
class OverlayBridge;
class RecorderAdapter;

class ShellDialogs final : public IControllerDialogs {
  public:
    ShellDialogs(CPavixApp& app, OverlayBridge& overlay, RecorderAdapter& recorder);
    ~ShellDialogs() override;
    ShellDialogs(const ShellDialogs&) = delete;
    ShellDialogs& operator=(const ShellDialogs&) = delete;

    void OpenPadCalibration(std::function<void(bool, const PadCalibration&)> done) override;
    void OpenBoardCalibration(std::function<void(bool, const BoardCalibration&)> done) override;
    void OpenChannelSetting(std::uint8_t storedChannel,
                            std::function<void(bool, std::uint8_t)> done) override;
    void OpenAbout() override;
    void OpenSplash(std::function<void()> done) override;
    void OpenVersionWindow(std::function<void(bool)> done) override;
    void StartToolBar(const QRect& workArea) override;
    void ShowToolBar(bool show) override;
    // The guide waits until the tool bar is on screen.
    void OpenWelcome(bool touchFrame, std::function<void(bool, bool)> done) override;
    void AfterToolBarShown(std::function<void()> work) override;
    void CloseAll() override;

    overlay::CDlgToolRight* ToolBar() const { return m_pToolBar.get(); }
    // The tool bar's Video button follows the recorder, however it was started.
    void ShowRecording(bool recording);

  private:
    // Shows dialog, modal unless told; onEnd runs once with its result, from
    // the event loop.
    void Open(QDialog* dialog, std::function<void(QDialog&, int result)> onEnd, bool modal = true);

    CPavixApp& m_app;
    OverlayBridge& m_overlay;
    RecorderAdapter& m_recorder;
    std::unique_ptr<overlay::CDlgToolRight> m_pToolBar;
    QPointer<QDialog> m_pAbout;
    std::vector<QPointer<QDialog>> m_open;
    AfterFirstShow m_afterToolBar;
    bool m_bClosed = false;
};

} // namespace pavix
