#pragma once
// The controller's touch pad and touch board: stored calibrations, the two
// switches, and the screen size both map onto (from the primary screen at
// start, replaced on every display change).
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
