#pragma once
// A recording overlay host over a painted screen, for tests that drive a real
// overlay: what the overlay asked for is kept, and what a test leaves as it
// is stays as a program without the feature answers.
#include "overlay/IOverlayHost.h"

#include <QColor>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pavix::test {

class FakeOverlayHost : public overlay::IOverlayHost {
  public:
    // The screen: screen when set, else a picture of the asked size in
    // screenColour. grabs counts the grabs.
    QImage screen;
    QColor screenColour{100, 100, 100};
    int grabs = 0;
    // With grabsLater, each snapshot waits: the asked areas, and the answers
    // the test gives when it likes.
    bool grabsLater = false;
    std::vector<QRect> lateAreas;
    std::vector<std::function<void(const QImage&)>> lateAnswers;
    // The save dialog's answer (empty: cancelled); unset leaves the system's
    // dialog to the overlay. askedNames are the proposed names.
    std::optional<QString> savePath;
    std::vector<QString> askedNames;
    bool videoDriver = false;
    bool hideTool = false;
    bool takesParameterDialog = false;
    std::vector<int> controllerCommands;
    // "start", "stop", "show time", "hide time", "clock" and "parameters", in order.
    std::vector<std::string> calls;

    void RunControllerCommand(int command) override { controllerCommands.push_back(command); }
    void StartRecording() override { calls.push_back("start"); }
    void StopRecording() override { calls.push_back("stop"); }
    void ShowRecordingTime() override { calls.push_back("show time"); }
    void HideRecordingTime() override { calls.push_back("hide time"); }
    bool VideoDriverPresent() override { return videoDriver; }
    void ToggleClock() override { calls.push_back("clock"); }
    bool OpenParameterDialog() override {
        if (takesParameterDialog)
            calls.push_back("parameters");
        return takesParameterDialog;
    }
    bool HideTool() override { return hideTool; }
    std::optional<QImage> GrabScreen(const QRect& area) override {
        ++grabs;
        if (!screen.isNull())
            return screen;
        QImage picture(area.size(), QImage::Format_RGB32);
        picture.fill(screenColour);
        return picture;
    }
    bool GrabScreenLater(const QRect& area, std::function<void(const QImage&)> done) override {
        if (!grabsLater)
            return false;
        lateAreas.push_back(area);
        lateAnswers.push_back(std::move(done));
        return true;
    }
    std::optional<QString> AskSavePath(const QString& defaultName) override {
        if (savePath)
            askedNames.push_back(defaultName);
        return savePath;
    }
};

} // namespace pavix::test
