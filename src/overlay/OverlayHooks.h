#pragma once
// What the overlay asks of the rest of the program. The app sets these; an
// unset hook means the feature is not there (for example no video driver).
#include <QImage>
#include <QRect>
#include <QString>
#include <functional>

namespace pavix::overlay {

struct OverlayHooks {
    // The tray controller's command handler (Exit is 40002).
    std::function<void(int command)> controllerCommand;
    // Recording through the controller, and the recording time window.
    std::function<void()> startRecording;
    std::function<void()> stopRecording;
    std::function<void()> showRecordingTime; // reset to zero and show
    std::function<void()> hideRecordingTime;
    // Asked once at initialisation: is the screen recorder's driver installed.
    std::function<bool()> videoDriverPresent;
    // Time (1124): create the clock window on first use, then toggle it.
    std::function<void()> toggleClock;
    // Parameter setting (1003).
    std::function<void()> openParameterDialog;
    // The HideTool setting, read at each paint.
    std::function<bool()> hideTool;
    // Screen grab of a rectangle in screen coordinates; unset grabs the real
    // primary screen. Returns a null image on failure.
    std::function<QImage(const QRect&)> grabScreen;
    // A grab that answers later, on the UI thread, through done (a null
    // image on failure); set, screen mode waits for it instead of grabScreen.
    std::function<void(const QRect&, std::function<void(const QImage&)> done)> grabScreenLater;
    // The save-file dialog: returns the chosen path or empty when cancelled.
    // Unset shows the system's dialog.
    std::function<QString(const QString& defaultName)> askSavePath;
};

} // namespace pavix::overlay
