#include "app/OverlayOps.h"

#include "overlay/CDlgTeach.h"
#include "overlay/OverlayDefs.h"

namespace pavix {

OverlayOps::OverlayOps(const std::atomic<overlay::CDlgTeach*>& overlay) : m_overlay(overlay) {}

void OverlayOps::Queue(std::function<void(overlay::CDlgTeach&)> call) {
    // Looked up again on the UI thread: the overlay may have gone meanwhile.
    QMetaObject::invokeMethod(
        this,
        [this, call = std::move(call)] {
            if (overlay::CDlgTeach* dlg = m_overlay.load())
                call(*dlg);
        },
        Qt::QueuedConnection);
}

bool OverlayOps::IsActive() {
    const overlay::CDlgTeach* dlg = m_overlay.load();
    return dlg && dlg->IsActive();
}

bool OverlayOps::IsInitialised() {
    const overlay::CDlgTeach* dlg = m_overlay.load();
    return dlg && dlg->IsInitialised();
}

void OverlayOps::OnHotKeyCode(int code) {
    Queue([code](overlay::CDlgTeach& dlg) { dlg.OnHotKeyCode(code); });
}

void OverlayOps::ToggleActive() {
    Queue([](overlay::CDlgTeach& dlg) { dlg.ToggleActive(); });
}

void OverlayOps::ClearDrawing() {
    Queue([](overlay::CDlgTeach& dlg) { dlg.ClearDrawing(); });
}

void OverlayOps::ArmTaskSwitch(int code) {
    Queue([code](overlay::CDlgTeach& dlg) { dlg.ArmTaskSwitch(code); });
}

void OverlayOps::ShowMessage(const QString& text, const QString& title, const QString& footer,
                             int timeoutMs) {
    Queue([=](overlay::CDlgTeach& dlg) { dlg.ShowMessage(title, text, footer, timeoutMs); });
}

void OverlayOps::PostOverlayMessage(unsigned message, std::intptr_t wParam, std::intptr_t) {
    // Only the hot strip's numbered command comes this way, by value.
    if (message != overlay::UM_OVERLAY_COMMAND)
        return;
    const int number = static_cast<int>(wParam);
    Queue([number](overlay::CDlgTeach& dlg) { dlg.OnOverlayCommand(number); });
}

} // namespace pavix
