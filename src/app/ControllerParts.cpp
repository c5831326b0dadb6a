/*
 * Connects the program's parts to one controller and takes them off again in a fixed order. The
 * constructor hands over plain pointers to members held here, so the destructor clears each one
 * after OnShutdown. A recording change travels from the recorder's hook to the controller and then
 * to the dialogs.
 */
#include "app/ControllerParts.h"

#include "app/CKLTrayMenu.h"

namespace pavix {

ControllerParts::ControllerParts(CKLTrayMenu& controller, CPavixApp& app)
    : m_controller(controller), m_pointers(controller), m_receiver(controller, app),
      m_recorder(controller, app), m_transceiver(controller),
      m_overlay(controller, app, m_recorder), m_dialogs(app, m_overlay, m_recorder) {
    controller.SetPointerLink(&m_pointers);
    controller.SetReceiverLink(&m_receiver);
    controller.SetRecorderLink(&m_recorder);
    controller.SetTransceiverLink(&m_transceiver);
    controller.SetDialogs(&m_dialogs);
    m_recorder.SetRecordingChangedHook([this, &controller](bool recording, int seconds) {
        controller.OnRecordingChanged(recording, RecorderAdapter::ElapsedText(seconds));
        m_dialogs.ShowRecording(recording);
    });
    controller.SetOverlayOps(&m_overlay.DispatcherOps());
    controller.SetOverlayFactory([this] { m_overlay.CreateOverlay(); });
}

ControllerParts::~ControllerParts() {
    // The shutdown steps stop the reading thread before anything here goes.
    m_controller.OnShutdown();
    m_controller.SetOverlayFactory(nullptr);
    m_controller.SetDialogs(nullptr);
    // The recorder's destructor checks its state once more and may call this hook, which uses
    // m_dialogs. That member is declared later and so is destroyed earlier.
    m_recorder.SetRecordingChangedHook(nullptr);
    m_dialogs.CloseAll();
    m_overlay.DestroyOverlay();
    m_controller.SetOverlayOps(nullptr);
    m_controller.SetPointerLink(nullptr);
    m_controller.SetReceiverLink(nullptr);
    m_controller.SetRecorderLink(nullptr);
    m_controller.SetTransceiverLink(nullptr);
}

} // namespace pavix
