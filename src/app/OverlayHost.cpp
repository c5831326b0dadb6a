/*
 * Carries out what the overlay asks for by passing each request to the controller, the recorder,
 * the clock or the application's settings. The elapsed-time window is the one thing made and kept
 * here. In a Wayland session the constructor also sets up a delayed screen grab, and whether
 * m_grabLater is set later decides how GrabScreenLater answers.
 */
#include "app/OverlayHost.h"

#include "app/CKLTrayMenu.h"
#include "app/CPavixApp.h"
#include "app/RecorderAdapter.h"
#include "clock/ClockSettings.h"
#include "clock/ClockWindow.h"
#include "medialib/PortalMirror.h"
#include "medialib/velora.h"
#include "overlay/CDlgTeach.h"
#include "recording/CDlgVideoTime.h"

#include <QCoreApplication>

namespace pavix {

namespace {

const char* const kTextSnapshotFailedTitle = "Snapshot";
constexpr int kSnapshotMessageMs = 8000;

} // namespace

OverlayHost::OverlayHost(CKLTrayMenu& controller, CPavixApp& app, RecorderAdapter& recorder,
                         const std::atomic<overlay::CDlgTeach*>& overlay)
    : m_controller(controller), m_app(app), m_recorder(recorder) {
    // XWayland shows no other program's pixels: snapshots come from the portal.
    if (IsWaylandSession())
        m_grabLater = velora::PortalGrabLater([&overlay](const QString& error) {
            // Looked up when the grab fails, not when it is asked for: by then the overlay may be
            // gone, and the error is dropped.
            if (overlay::CDlgTeach* dlg = overlay.load())
                dlg->ShowMessage(QString::fromLatin1(kTextSnapshotFailedTitle), error, QString(),
                                 kSnapshotMessageMs);
        });
}

// Defined here because the header only declares CDlgVideoTime, and unique_ptr needs the full type
// to delete it.
OverlayHost::~OverlayHost() = default;

void OverlayHost::RunControllerCommand(int command) {
    // Posted, as the overlay's Exit was a message to the controller's window.
    m_controller.PostCommand(static_cast<unsigned>(command));
}

void OverlayHost::StartRecording() {
    m_recorder.StartRecording();
}

void OverlayHost::StopRecording() {
    m_recorder.StopRecording();
}

// The window is made at first use and only hidden afterwards, so the count is reset before each
// showing.
void OverlayHost::ShowRecordingTime() {
    if (!m_pVideoTime)
        m_pVideoTime = std::make_unique<CDlgVideoTime>();
    m_pVideoTime->ResetElapsed();
    m_pVideoTime->show();
}

void OverlayHost::HideRecordingTime() {
    if (m_pVideoTime)
        m_pVideoTime->hide();
}

bool OverlayHost::VideoDriverPresent() {
    return CVncCapture::IsDriverInstalled() != 0;
}

void OverlayHost::ToggleClock() {
    clock::ClockSettings settings;
    settings.onTop = m_app.m_nOnTop;
    settings.transparency = m_app.m_byTransparency;
    settings.clockText = m_app.m_strClockText;
    settings.clockValue = m_app.m_nClockValue;
    settings.clockPositionX = m_app.m_nClockX;
    settings.clockPositionY = m_app.m_nClockY;
    // The first argument is the program's own name: a plain start gives size 1 and false, one
    // option gives 2 and true.
    settings.startedWithArguments = QCoreApplication::arguments().size() > 1;
    clock::ToggleClockWindow(settings);
}

bool OverlayHost::HideTool() {
    return m_app.m_bHideTool.load() != 0;
}

// False means that done was not taken and will not be called; outside Wayland this is the answer,
// and GrabScreen gives no image either.
bool OverlayHost::GrabScreenLater(const QRect& area, std::function<void(const QImage&)> done) {
    if (!m_grabLater)
        return false;
    m_grabLater(area, std::move(done));
    return true;
}

} // namespace pavix
