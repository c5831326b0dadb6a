#include "app/OverlayOps.h"

#include "overlay/CDlgTeach.h"
#include "overlay/OverlayDefs.h"

namespace pavix {

OverlayOps::OverlayOps(const std::atomic<overlay::CDlgTeach*>& overlay) : m_overlay(overlay) {}

void OverlayOps::Queue(std::function<void(overlay::CDlgTeach&)> call) {
    if (m_nQueued.fetch_add(1) == 0)
        m_bExpectedActive = IsActive() ? 1 : 0;
    // Looked up again on the UI thread: the overlay may have gone meanwhile.
    QMetaObject::invokeMethod(
        this,
        [this, call = std::move(call)] {
            if (overlay::CDlgTeach* dlg = m_overlay.load())
                call(*dlg);
            m_nQueued.fetch_sub(1);
        },
        Qt::QueuedConnection);
}

bool OverlayOps::IsActive() {
    // Only the reading thread queues, so the count cannot rise under us.
    if (m_nQueued.load() > 0)
        return m_bExpectedActive.load() != 0;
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
    const bool willBeActive = !IsActive() && m_overlay.load() != nullptr;
    Queue([](overlay::CDlgTeach& dlg) { dlg.ToggleActive(); });
    m_bExpectedActive = willBeActive ? 1 : 0;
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
