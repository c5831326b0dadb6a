#pragma once
// Where the controller's components plug in. Each is optional: while a
// component is not set, the controller skips its steps and commands.
#include "pointer/CalibrationRecords.h"

#include <QRect>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>

namespace pavix {

enum : int { kOpenFailed = 0, kOpenDone = 1, kOpenMissingAskVersion = 2 };

// Receiver discovery, the reading thread and device notifications.
class IReceiverLink {
  public:
    virtual ~IReceiverLink() = default;
    virtual void InstallUsbDriver(const QString& driverFolder) = 0;
    // Opens the receiver at start: kOpenDone (opened, or missing where the
    // edition runs on without it), kOpenFailed (the start ends), or
    // kOpenMissingAskVersion (missing: the version window decides).
    virtual int OpenReceiver() = 0;
    virtual bool IsOpened() = 0;
    // The reading thread, device notifications, the staged channel and the
    // touch-frame timers 3 and 4; StopLink undoes it (notifications first).
    virtual int StartLink() = 0;
    virtual void StopLink() = 0;
    virtual void SetChannelStaging(std::uint8_t channel) = 0;
    // Sends the stored channel (command 7, marker 4) and starts the 11 s
    // time-out; busy is cleared by the answer or the time-out.
    virtual int BeginChannelChange() = 0;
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
    // Whether this system can mirror the screen (the tool bar's Video button).
    virtual bool CanMirrorScreen() = 0;
    // The video options, capture area and audio options, opened in turn
    // without waiting; what they save is used by the next recording.
    virtual void OpenSettings() = 0;
};

// The client broadcast.
class ITransceiverLink {
  public:
    virtual ~ITransceiverLink() = default;
    virtual int Create() = 0; // as broadcaster
    virtual void Destroy() = 0;
    // Why the last Create failed, in words for the user.
    virtual QString LastError() { return QString(); }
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

// Windows the menu commands open. None of them waits: each is shown with
// open() and its callback runs from the event loop once the user has ended it.
class IControllerDialogs {
  public:
    virtual ~IControllerDialogs() = default;
    virtual void OpenPadCalibration(std::function<void(bool ok, const PadCalibration&)> done) = 0;
    virtual void
    OpenBoardCalibration(std::function<void(bool ok, const BoardCalibration&)> done) = 0;
    // storedChannel is the stored byte (channel + 5); done gets the new byte.
    virtual void OpenChannelSetting(std::uint8_t storedChannel,
                                    std::function<void(bool ok, std::uint8_t channel)> done) = 0;
    virtual void OpenAbout() = 0;
    virtual void OpenSplash(std::function<void()> done) = 0;
    // Offered when the receiver is missing at start; done(true) means go on.
    virtual void OpenVersionWindow(std::function<void(bool ok)> done) = 0;
    // The tool bar, docked at the work area's right edge and top + 26, over
    // the overlay the controller has just created. It lives until shutdown;
    // a later call moves it onto a changed work area.
    virtual void StartToolBar(const QRect& workArea) = 0;
    virtual void ShowToolBar(bool show) = 0;
    // The first-run guide; done runs once it closes: whether "Don't show
    // again" was ticked, and whether the presenter asked to calibrate.
    virtual void OpenWelcome(bool touchFrame,
                             std::function<void(bool dontShowAgain, bool calibrate)> done) = 0;
    // Work the tool bar's first appearance does not need, run from the event
    // loop once the bar is on screen (at once where there is no bar to wait for).
    virtual void AfterToolBarShown(std::function<void()> work) {
        if (work)
            work();
    }
    // Shutdown: every window still open goes without its result.
    virtual void CloseAll() = 0;
};

} // namespace pavix
