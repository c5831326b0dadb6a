/*
 * Stands in for the program around the message dispatcher. The host hands out real flags, touch
 * pad and touch board objects for the dispatcher to work on, while timers, device types and track
 * events end up in vectors in the order they arrive. The overlay turns each command into a short
 * line of text, so a test can compare a whole sequence at once.
 */
#pragma once
// A recording dispatch host and overlay for the dispatcher tests.
#include "pointer/CTouchBoard.h"
#include "pointer/CTouchPad.h"
#include "receiver/DispatchHost.h"

#include <QString>

#include <cstdint>
#include <string>
#include <vector>

namespace pavix::test {

struct TrackEvent {
    std::uint32_t id;
    int x, y, penDown, inRange;
    // The defaulted comparison lets tests compare a whole vector of events in one expectation.
    bool operator==(const TrackEvent&) const = default;
};

class FakeOverlay final : public overlay::IOverlay {
  public:
    // Set by the test alone. ToggleActive only logs its call, so a test that needs the new state
    // must change this itself.
    bool active = false;
    bool initialised = true;
    std::vector<std::string> calls;

    int IsActive() const override { return active; }
    int IsInitialised() const override { return initialised; }
    void OnHotKeyCode(int code) override { calls.push_back("hotkey " + std::to_string(code)); }
    void ToggleActive() override { calls.push_back("toggle"); }
    void ClearDrawing() override { calls.push_back("clear"); }
    void ArmTaskSwitch(int code) override { calls.push_back("taskswitch " + std::to_string(code)); }
    void ShowMessage(const QString& title, const QString& text, const QString& footer,
                     int timeoutMs) override {
        // The text comes before the title, unlike the parameter order. Title "T", text "Hi", an
        // empty footer and 500 give "message Hi|T||500".
        calls.push_back("message " + text.toStdString() + "|" + title.toStdString() + "|" +
                        footer.toStdString() + "|" + std::to_string(timeoutMs));
    }
    void OnOverlayLetter(QChar letter, int lParam) override {
        // The letter is logged as its UTF-16 code: 'A' with lParam 3 gives "letter 65 3".
        calls.push_back("letter " + std::to_string(letter.unicode()) + " " +
                        std::to_string(lParam));
    }
    void OnOverlayCommand(int number) override {
        calls.push_back("command " + std::to_string(number));
    }
    void Show() override { calls.push_back("show"); }
    void Hide() override { calls.push_back("hide"); }
};

class FakeDispatchHost final : public IDispatchHost {
  public:
    DispatchFlags flags;
    CTouchPad pad;
    CTouchBoard board;
    // Not owned, and null until a test sets it, which stands for a host without an overlay. The
    // overlay must outlive its use through the host.
    FakeOverlay* overlay = nullptr;
    std::vector<int> stoppedTimers;
    std::vector<int> devTypes;
    std::vector<TrackEvent> tracks;

    // Returned by reference, so changes the dispatcher makes can be read from the public members
    // afterwards.
    DispatchFlags& Flags() override { return flags; }
    CTouchPad& TouchPad() override { return pad; }
    CTouchBoard& TouchBoard() override { return board; }
    overlay::IOverlay* Overlay() override { return overlay; }
    void StopTimer(int id) override { stoppedTimers.push_back(id); }
    void SetDevType(int type) override { devTypes.push_back(type); }
    void SendTrackEventToAllClient(std::uint32_t id, int x, int y, int penDown,
                                   int inRange) override {
        tracks.push_back({id, x, y, penDown, inRange});
    }
};

} // namespace pavix::test
