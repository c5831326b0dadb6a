/*
 * Passes calibrations and switches to the controller's touch pad and touch board, and keeps the
 * screen area used for pointer mapping up to date. The size is set once at construction, then size
 * and origin again on each display change.
 */
#include "app/PointerAdapter.h"

#include "app/CKLTrayMenu.h"
#include "platform/Screen.h"
#include "pointer/PointerScreen.h"

namespace pavix {

PointerAdapter::PointerAdapter(CKLTrayMenu& controller) : m_controller(controller) {
    InitPointerScreenSize();
    // The handler captures nothing, so it does not depend on this adapter's lifetime.
    controller.AddDisplayChangeHandler([](int width, int height) {
        SetPointerScreenSize(width, height);
        const QRect screen = PenScreenGeometry();
        SetPointerScreenOrigin(screen.x(), screen.y());
    });
}

void PointerAdapter::SetPadCalibration(const PadCalibration& calibration) {
    m_controller.TouchPad().SetCalibration(calibration.deviceId, calibration.X, calibration.Y);
}

void PointerAdapter::SetBoardCalibration(const BoardCalibration& calibration) {
    m_controller.TouchBoard().SetCalibration(calibration.deviceId, calibration.X, calibration.Y);
}

void PointerAdapter::SetSwitches(bool leftCtrl, bool simulateRight) {
    m_controller.TouchPad().SetSimulateRight(simulateRight);
    m_controller.TouchBoard().SetSimulateRight(simulateRight);
    m_controller.TouchBoard().SetLeftCtrl(leftCtrl);
}

} // namespace pavix
