#pragma once
// The annotation overlay in the program: created in place of the tool bar
// (which would create it) or by ID_SHOW_OVERLAY, reached by the controller on
// the UI thread and by the report dispatcher on the reading thread.
#include "app/ControllerLinks.h"
#include "app/OverlayOps.h"

#include <QObject>

#include <atomic>
#include <memory>

class CDlgVideoTime;

namespace pavix {

namespace overlay {
class CDlgTeach;
}

class CKLTrayMenu;
class CPavixApp;
class RecorderAdapter;

class OverlayBridge final : public QObject, public IOverlayLink {
  public:
    OverlayBridge(CKLTrayMenu& controller, CPavixApp& app, RecorderAdapter& recorder);
    ~OverlayBridge() override;

    // UI thread. Creates the overlay (hidden) once and hands it to the controller.
    void CreateOverlay();
    void DestroyOverlay();
    overlay::CDlgTeach* Overlay() const { return m_pOverlay.load(); }
    // What the dispatcher calls; lasts as long as this bridge.
    IOverlayOps& DispatcherOps() { return m_ops; }

    // IOverlayLink: the controller, UI thread.
    bool IsVisible() override;
    // Brings the overlay up: in screen mode when it is off, else shown again.
    void Show() override;
    void Hide() override;
    void ShowMessage(const QString& title, const QString& text, const QString& footer,
                     int timeoutMs) override;
    void OnLetter(char letter) override;
    void OnCommandNumber(int number) override;

  private:
    void ToggleClock();

    CKLTrayMenu& m_controller;
    CPavixApp& m_app;
    RecorderAdapter& m_recorder;
    std::atomic<overlay::CDlgTeach*> m_pOverlay{nullptr};
    std::unique_ptr<CDlgVideoTime> m_pVideoTime;
    OverlayOps m_ops;
};

} // namespace pavix
