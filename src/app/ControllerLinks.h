#pragma once
// Where the controller's components plug in. Each is optional: while a
// component is not set, the controller skips its steps and commands.
#include "pointer/CalibrationRecords.h"

#include <QString>

#include <cstddef>
#include <cstdint>

namespace pavix {

// Receiver discovery, the reading thread and device notifications.
class IReceiverLink {
  public:
    virtual ~IReceiverLink() = default;
    virtual void InstallUsbDriver(const QString& driverFolder) = 0;
    // Opens the receiver; false ends the start-up (the edition rule decides).
    virtual int OpenReceiver() = 0;
    virtual bool IsOpened() = 0;
    virtual int StartReadingThread() = 0;
    virtual void StopReadingThread() = 0;
    virtual void RegisterNotifications() = 0;
    virtual void UnregisterNotifications() = 0;
    virtual void SetChannelStaging(std::uint8_t channel) = 0;
    virtual int SendSettingCommand(int kind) = 0;
    virtual void OnTimer(unsigned id) = 0;
    virtual void OnDeviceChange(std::uintptr_t wParam, std::intptr_t lParam) = 0;
};

// The screen recorder.
class IRecorderLink {
  public:
    virtual ~IRecorderLink() = default;
    virtual int Create() = 0; // with the hidden window as owner, folders set, audio on
    virtual void Destroy() = 0;
    virtual unsigned RegisteredMessage() = 0;
    virtual bool IsRecording() = 0;
    virtual void StartRecording() = 0;
    virtual void StopRecording() = 0;
    // Whether this system can mirror the screen: the video driver step runs only then.
    virtual bool CanMirrorScreen() = 0;
    virtual void InstallVideoDriver() = 0;
};

// The client broadcast.
class ITransceiverLink {
  public:
    virtual ~ITransceiverLink() = default;
    virtual int Create() = 0; // as broadcaster
    virtual void Destroy() = 0;
    virtual unsigned RegisteredMessage() = 0;
    // The registered message as the window got it (length, address). Acted on
    // only when it is a delivery of the transceiver's own queue: anything else
    // could carry an address we must not read.
    virtual void HandleMessage(std::uintptr_t wParam, std::intptr_t lParam) = 0;
    // Pen positions to the registered clients (reading thread).
    virtual void SendTrackEventToAllClient(std::uint32_t id, int x, int y, int penDown,
                                           int inRange) = 0;
};

// The touch pad and touch board objects.
class IPointerLink {
  public:
    virtual ~IPointerLink() = default;
    virtual void SetPadCalibration(const PadCalibration& calibration) = 0;
    virtual void SetBoardCalibration(const BoardCalibration& calibration) = 0;
    // The LeftCtrl and SimulateRight switches of the configuration.
    virtual void SetSwitches(bool leftCtrl, bool simulateRight) = 0;
};

// The overlay, once the tool bar has created it.
class IOverlayLink {
  public:
    virtual ~IOverlayLink() = default;
    virtual bool IsVisible() = 0;
    virtual void Show() = 0;
    virtual void Hide() = 0;
    virtual void ShowMessage(const QString& title, const QString& text, const QString& footer,
                             int timeoutMs) = 0;
    // Letter and numbered commands other programs send to the overlay.
    virtual void OnLetter(char letter) = 0;
    virtual void OnCommandNumber(int number) = 0;
};

// Modal windows the menu commands open. Each Run returns nonzero for OK.
class IControllerDialogs {
  public:
    virtual ~IControllerDialogs() = default;
    virtual int RunPadCalibration(PadCalibration& result) = 0;
    virtual int RunBoardCalibration(BoardCalibration& result) = 0;
    virtual int RunChannelSetting() = 0;
    virtual void RunAbout() = 0;
    virtual void RunSplash() = 0;
    // The tool bar's modal loop; returns at program end.
    virtual void RunToolBar(int workAreaWidth, int workAreaTop) = 0;
    virtual void ShowToolBar(bool show) = 0;
    // Creates the overlay and runs it modally (command 32786 without one).
    virtual void RunOverlay() = 0;
};

} // namespace pavix
