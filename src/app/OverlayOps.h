#pragma once
// The overlay for the report dispatcher on the reading thread. Every call is
// queued to the UI thread, which owns the overlay's window; the two answers
// the dispatcher needs come from flags the overlay keeps readable from any
// thread, so the reading thread never waits for the UI thread (and the UI
// thread may join the reading thread without a deadlock). While there is no
// overlay this acts as a missing one.
#include "overlay/IOverlay.h"

#include <QObject>

#include <atomic>
#include <functional>

namespace pavix {

namespace overlay {
class CDlgTeach;
}

class OverlayOps final : public QObject, public overlay::IOverlay {
  public:
    // overlay is read on each call; it is set and cleared on the UI thread.
    explicit OverlayOps(const std::atomic<overlay::CDlgTeach*>& overlay);

    int IsInitialised() const override;
    int IsActive() const override;
    void OnHotKeyCode(int code) override;
    void ToggleActive() override;
    void ClearDrawing() override;
    void ArmTaskSwitch(int character) override;
    void OnOverlayLetter(QChar letter, int lParam = 0) override;
    void OnOverlayCommand(int number) override;
    void ShowMessage(const QString& title, const QString& text, const QString& footer,
                     int timeoutMs) override;
    void Show() override;
    void Hide() override;

  private:
    void Queue(std::function<void(overlay::IOverlay&)> call);

    const std::atomic<overlay::CDlgTeach*>& m_overlay;
    // The reading thread's view: while calls it queued have not run yet,
    // IsActive answers what the overlay will be once they have, so that one
    // report's [toggle, colour] sees the toggle it has just asked for.
    std::atomic<int> m_nQueued{0};
    std::atomic<int> m_bExpectedActive{0};
};

} // namespace pavix
