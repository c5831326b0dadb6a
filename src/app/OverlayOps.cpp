/*
 * Turns calls made on the reading thread into queued calls on the overlay, run later by the thread
 * this object lives in. Queue counts the calls still waiting, and IsActive answers from the
 * expected state while there are some, otherwise from the overlay itself. IsInitialised has no
 * such forecast and asks the overlay directly.
 */
#include "app/OverlayOps.h"

#include "overlay/CDlgTeach.h"

namespace pavix {

OverlayOps::OverlayOps(const std::atomic<overlay::CDlgTeach*>& overlay) : m_overlay(overlay) {}

void OverlayOps::Queue(std::function<void(overlay::IOverlay&)> call) {
    if (m_nQueued.fetch_add(1) == 0)
        m_bExpectedActive = IsActive() ? 1 : 0;
    // Looked up again on the UI thread: the overlay may have gone meanwhile.
    QMetaObject::invokeMethod(
        this,
        [this, call = std::move(call)] {
            if (overlay::CDlgTeach* dlg = m_overlay.load())
                call(*dlg);
            // Counted down after the call has run, and also when there was no overlay to call; a
            // count left above zero would keep IsActive on the expected state for good.
            m_nQueued.fetch_sub(1);
        },
        Qt::QueuedConnection);
}

int OverlayOps::IsActive() const {
    // Only the reading thread queues, so the count cannot rise under us.
    if (m_nQueued.load() > 0)
        return m_bExpectedActive.load() != 0;
    const overlay::CDlgTeach* dlg = m_overlay.load();
    return dlg && dlg->IsActive();
}

int OverlayOps::IsInitialised() const {
    const overlay::CDlgTeach* dlg = m_overlay.load();
    return dlg && dlg->IsInitialised();
}

void OverlayOps::OnHotKeyCode(int code) {
    Queue([code](overlay::IOverlay& o) { o.OnHotKeyCode(code); });
}

// With a hidden overlay and nothing waiting, willBeActive is true, so IsActive answers 1 until the
// queued toggle has run. Without an overlay the forecast stays 0. It is stored after Queue, which
// may write the same field.
void OverlayOps::ToggleActive() {
    const bool willBeActive = !IsActive() && m_overlay.load() != nullptr;
    Queue([](overlay::IOverlay& o) { o.ToggleActive(); });
    m_bExpectedActive = willBeActive ? 1 : 0;
}

void OverlayOps::ClearDrawing() {
    Queue([](overlay::IOverlay& o) { o.ClearDrawing(); });
}

void OverlayOps::ArmTaskSwitch(int character) {
    Queue([character](overlay::IOverlay& o) { o.ArmTaskSwitch(character); });
}

void OverlayOps::OnOverlayLetter(QChar letter, int lParam) {
    Queue([letter, lParam](overlay::IOverlay& o) { o.OnOverlayLetter(letter, lParam); });
}

void OverlayOps::OnOverlayCommand(int number) {
    Queue([number](overlay::IOverlay& o) { o.OnOverlayCommand(number); });
}

void OverlayOps::ShowMessage(const QString& title, const QString& text, const QString& footer,
                             int timeoutMs) {
    // Captured by value, since the caller's strings may be gone when the call runs.
    Queue([=](overlay::IOverlay& o) { o.ShowMessage(title, text, footer, timeoutMs); });
}

void OverlayOps::Show() {
    Queue([](overlay::IOverlay& o) { o.Show(); });
}

void OverlayOps::Hide() {
    Queue([](overlay::IOverlay& o) { o.Hide(); });
}

} // namespace pavix
