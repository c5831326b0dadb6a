#pragma once
// The program's components, made for one controller and set on it before its
// OnInit. They outlive the controller's shutdown steps: destroy them only
// after those ran.
#include "app/OverlayBridge.h"
#include "app/PointerAdapter.h"
#include "app/ReceiverLinkAdapter.h"
#include "app/RecorderAdapter.h"
#include "app/ShellDialogs.h"
#include "app/TransceiverAdapter.h"

namespace pavix {

class CKLTrayMenu;
class CPavixApp;

class ControllerParts {
  public:
    ControllerParts(CKLTrayMenu& controller, CPavixApp& app);
    ~ControllerParts();
    ControllerParts(const ControllerParts&) = delete;
    ControllerParts& operator=(const ControllerParts&) = delete;

    RecorderAdapter& Recorder() { return m_recorder; }
    OverlayBridge& Overlay() { return m_overlay; }

  private:
    CKLTrayMenu& m_controller;
    PointerAdapter m_pointers;
    ReceiverLinkAdapter m_receiver;
    RecorderAdapter m_recorder;
    TransceiverAdapter m_transceiver;
    OverlayBridge m_overlay; // uses the recorder, so it goes first
    ShellDialogs m_dialogs;  // the tool bar uses the overlay, so it goes before it
};

} // namespace pavix
