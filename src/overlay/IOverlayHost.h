#pragma once
// What the overlay asks of the program around it: the controller, recording
// and its time window, the clock, the parameter dialog, the HideTool setting,
// screen snapshots and the save path. The app implements it (OverlayHost);
// tests give fakes. Every call comes on the UI thread, and the host outlives
// the overlay it serves.
//
// A feature the program does not have is absent: a call does nothing, a
// question answers false, and where the overlay can do the work itself
// (grab, save dialog, parameter dialog) the answer says "not here" and the
// overlay does it. NoOverlayHost answers so for everything; an overlay that
// was given no host uses it.
#include <QImage>
#include <QRect>
#include <QString>

#include <functional>
#include <optional>

namespace pavix::overlay {

class IOverlayHost {
  public:
    virtual ~IOverlayHost() = default;

    // The tray controller's command handler (Exit is ID_APP_EXIT).
    virtual void RunControllerCommand(int command) = 0;
    // Recording through the controller, and the recording time window.
    virtual void StartRecording() = 0;
    virtual void StopRecording() = 0;
    virtual void ShowRecordingTime() = 0; // reset to zero and show
    virtual void HideRecordingTime() = 0;
    // Asked once, by Create: is the screen recorder's driver installed.
    virtual bool VideoDriverPresent() = 0;
    // Time: create the clock window on first use, then toggle it.
    virtual void ToggleClock() = 0;
    // Parameter setting: true when the program opened its own dialog, false
    // when the overlay is to open its own.
    virtual bool OpenParameterDialog() = 0;
    // The HideTool setting, read at each paint.
    virtual bool HideTool() = 0;
    // A grab of area (screen coordinates), a null image on failure; nullopt
    // when the program has no grab: the overlay grabs the primary screen.
    virtual std::optional<QImage> GrabScreen(const QRect& area) = 0;
    // A grab that answers later, on the UI thread, through done (a null image
    // on failure), never inside this call. True when asked: screen mode then
    // waits for it instead of GrabScreen. False when the program has no such
    // grab; done is then never called.
    virtual bool GrabScreenLater(const QRect& area, std::function<void(const QImage&)> done) = 0;
    // The save-file dialog: the chosen path, empty when cancelled; nullopt
    // when the program has none: the overlay opens the system's dialog.
    virtual std::optional<QString> AskSavePath(const QString& defaultName) = 0;
};

// No program around the overlay: every feature absent.
class NoOverlayHost : public IOverlayHost {
  public:
    void RunControllerCommand(int) override {}
    void StartRecording() override {}
    void StopRecording() override {}
    void ShowRecordingTime() override {}
    void HideRecordingTime() override {}
    bool VideoDriverPresent() override { return false; }
    void ToggleClock() override {}
    bool OpenParameterDialog() override { return false; }
    bool HideTool() override { return false; }
    std::optional<QImage> GrabScreen(const QRect&) override { return std::nullopt; }
    bool GrabScreenLater(const QRect&, std::function<void(const QImage&)>) override {
        return false;
    }
    std::optional<QString> AskSavePath(const QString&) override { return std::nullopt; }

    // The one an overlay uses until it is given another; it has no state.
    static NoOverlayHost& Instance() {
        static NoOverlayHost none;
        return none;
    }
};

} // namespace pavix::overlay
