#pragma once
// The annotation overlay in the program: created in place of the tool bar
// (which would create it) or by ID_SHOW_OVERLAY, handed to the controller, and
// reached by the report dispatcher on the reading thread through OverlayOps.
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

class OverlayBridge final : public QObject {
  public:
    OverlayBridge(CKLTrayMenu& controller, CPavixApp& app, RecorderAdapter& recorder);
    ~OverlayBridge() override;

    // UI thread. Creates the overlay (hidden) once and hands it to the controller.
    void CreateOverlay();
    void DestroyOverlay();
    overlay::CDlgTeach* Overlay() const { return m_pOverlay.load(); }
    // What the dispatcher calls; lasts as long as this bridge.
    overlay::IOverlay& DispatcherOps() { return m_ops; }

  private:
    void ToggleClock();
    void ShowMessage(const QString& title, const QString& text, const QString& footer,
                     int timeoutMs);

    CKLTrayMenu& m_controller;
    CPavixApp& m_app;
    RecorderAdapter& m_recorder;
    std::atomic<overlay::CDlgTeach*> m_pOverlay{nullptr};
    std::unique_ptr<CDlgVideoTime> m_pVideoTime;
    OverlayOps m_ops;
};

} // namespace pavix
