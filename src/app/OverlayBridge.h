#pragma once
// The annotation overlay in the program: created in place of the tool bar
// (which would create it) or by ID_SHOW_OVERLAY, handed to the controller, and
// reached by the report dispatcher on the reading thread through OverlayOps.
// What the overlay asks of the program goes to its OverlayHost.
#include "app/OverlayOps.h"

#include <QObject>
#include <QRect>

#include <atomic>
#include <memory>

namespace pavix {

namespace overlay {
class CDlgTeach;
}

class CKLTrayMenu;
class CPavixApp;
class OverlayHost;
class RecorderAdapter;

class OverlayBridge final : public QObject {
  public:
    OverlayBridge(CKLTrayMenu& controller, CPavixApp& app, RecorderAdapter& recorder);
    ~OverlayBridge() override;

    // UI thread. Creates the overlay (hidden) once and hands it to the controller.
    void CreateOverlay();
    void DestroyOverlay();
    overlay::CDlgTeach* Overlay() const { return m_pOverlay.load(); }
    // Moves and sizes the overlay to the pen screen's new work area.
    void FollowWorkArea(const QRect& area);
    // What the dispatcher calls; lasts as long as this bridge.
    overlay::IOverlay& DispatcherOps() { return m_ops; }

  private:
    CKLTrayMenu& m_controller;
    CPavixApp& m_app;
    RecorderAdapter& m_recorder;
    std::atomic<overlay::CDlgTeach*> m_pOverlay{nullptr};
    std::unique_ptr<OverlayHost> m_pHost; // the overlay's, made with it and gone after it
    OverlayOps m_ops;
};

} // namespace pavix
