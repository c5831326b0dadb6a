#include "app/OverlayHost.h"

#include "app/CKLTrayMenu.h"
#include "app/CPavixApp.h"
#include "app/RecorderAdapter.h"
#include "clock/ClockSettings.h"
#include "clock/ClockWindow.h"
#include "overlay/CDlgTeach.h"
#include "overlay/CWndMsg.h"
#include "platform/SessionKind.h"
#include "recording/CDlgVideoTime.h"
#include "recording/MediaLoader.h"

#include <QCoreApplication>

#include <utility>

namespace pavix {

namespace {

const char* const kTextSnapshotFailedTitle = "Snapshot";
constexpr int kSnapshotMessageMs = 8000;

} // namespace

OverlayHost::OverlayHost(CKLTrayMenu& controller, CPavixApp& app, RecorderAdapter& recorder,
                         const std::atomic<overlay::CDlgTeach*>& overlay)
    : m_controller(controller), m_app(app), m_recorder(recorder), m_overlay(overlay) {
    // XWayland shows no other program's pixels: snapshots come from the portal.
    m_bPortalSnapshots = IsWaylandSession();
}

void OverlayHost::TellSnapshotFailed(const QString& error) {
    if (overlay::CDlgTeach* dlg = m_overlay.load())
        dlg->ShowMessage(QString::fromLatin1(kTextSnapshotFailedTitle), error, QString(),
                         kSnapshotMessageMs);
}

void OverlayHost::TellSnapshotAsking(const QString& note) {
    // Stays up while the desktop waits for the user; the snapshot's end takes it away.
    m_strAskingNote = note;
    if (overlay::CDlgTeach* dlg = m_overlay.load())
        dlg->ShowMessage(QString::fromLatin1(kTextSnapshotFailedTitle), note, QString(), 0);
}

void OverlayHost::EndSnapshotAsking() {
    const QString note = std::exchange(m_strAskingNote, QString());
    overlay::CDlgTeach* dlg = m_overlay.load();
    overlay::CWndMsg* window = dlg ? dlg->MessageWindow() : nullptr;
    // Only our own note: a message shown since then stays.
    if (!note.isEmpty() && window && window->IsVisible() && window->Text() == note)
        window->OnTimer();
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
    return m_recorder.CanMirrorScreen();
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

bool OverlayHost::GrabScreenLater(const QRect& area, std::function<void(const QImage&)> done) {
    if (!m_bPortalSnapshots)
        return false;
    if (!m_grabLater) {
        QString error;
        IMediaLibrary* media = LoadMediaLibrary(&error);
        if (!media) {
            done(QImage());
            TellSnapshotFailed(
                QStringLiteral("No snapshot: the media library could not be loaded (%1).")
                    .arg(error));
            return true;
        }
        m_grabLater =
            media->PortalGrabLater([this](const QString& why) { TellSnapshotFailed(why); },
                                   [this](const QString& note) { TellSnapshotAsking(note); });
    }
    m_grabLater(area, [this, done = std::move(done)](const QImage& picture) {
        EndSnapshotAsking();
        done(picture);
    });
    return true;
}

} // namespace pavix
