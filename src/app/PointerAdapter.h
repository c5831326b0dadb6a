#pragma once
// The controller's touch pad and touch board: stored calibrations, the two
// switches, and the screen both map onto (the pen's screen at start,
// replaced on every display change and change of that screen).
#include "app/ControllerLinks.h"

namespace pavix {

class CKLTrayMenu;

class PointerAdapter final : public IPointerLink {
  public:
    explicit PointerAdapter(CKLTrayMenu& controller);

    void SetPadCalibration(const PadCalibration& calibration) override;
    void SetBoardCalibration(const BoardCalibration& calibration) override;
    void SetSwitches(bool leftCtrl, bool simulateRight) override;

  private:
    CKLTrayMenu& m_controller;
};

} // namespace pavix
