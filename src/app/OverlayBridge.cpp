#include "app/OverlayBridge.h"

#include "app/CKLTrayMenu.h"
#include "app/CPavixApp.h"
#include "app/RecorderAdapter.h"
#include "clock/ClockSettings.h"
#include "clock/ClockWindow.h"
#include "medialib/PortalMirror.h"
#include "medialib/PortalSnapshot.h"
#include "medialib/velora.h"
#include "overlay/CDlgTeach.h"
#include "overlay/OverlayDefs.h"
#include "platform/Screen.h"
#include "recording/CDlgVideoTime.h"

#include <QCoreApplication>

namespace pavix {

namespace {

const char* const kTextSnapshotFailedTitle = "Snapshot";
constexpr int kSnapshotMessageMs = 8000;

} // namespace

OverlayBridge::OverlayBridge(CKLTrayMenu& controller, CPavixApp& app, RecorderAdapter& recorder)
    : m_controller(controller), m_app(app), m_recorder(recorder), m_ops(m_pOverlay) {
    // The overlay covers the pen screen's work area, fixed when it is made:
    // another screen (or a new size) needs a new overlay there. The drawing
    // of the old one belongs to the old screen and goes with it.
    connect(&PenScreenNotifier(), &PenScreenSignals::changed, this, [this] {
        overlay::CDlgTeach* dlg = m_pOverlay.load();
        const QRect area = PenWorkArea();
        if (!dlg || area.isEmpty() || dlg->WorkAreaRect() == area)
            return;
        const bool wasActive = dlg->IsActive() != 0;
        DestroyOverlay();
        CreateOverlay();
        if (wasActive)
            m_pOverlay.load()->Show();
    });
}

OverlayBridge::~OverlayBridge() {
    DestroyOverlay();
}

void OverlayBridge::CreateOverlay() {
    if (m_pOverlay.load())
        return;
    auto dlg = std::make_unique<overlay::CDlgTeach>();
    overlay::OverlayHooks hooks;
    // Posted, as the overlay's Exit was a message to the controller's window.
    hooks.controllerCommand = [this](int command) {
        m_controller.PostCommand(static_cast<unsigned>(command));
    };
    hooks.startRecording = [this] { m_recorder.StartRecording(); };
    hooks.stopRecording = [this] { m_recorder.StopRecording(); };
    hooks.showRecordingTime = [this] {
        if (!m_pVideoTime)
            m_pVideoTime = std::make_unique<CDlgVideoTime>();
        m_pVideoTime->ResetElapsed();
        m_pVideoTime->show();
    };
    hooks.hideRecordingTime = [this] {
        if (m_pVideoTime)
            m_pVideoTime->hide();
    };
    hooks.videoDriverPresent = [] { return CVncCapture::IsDriverInstalled() != 0; };
    hooks.toggleClock = [this] { ToggleClock(); };
    hooks.hideTool = [this] { return m_app.m_bHideTool.load() != 0; };
    // XWayland shows no other program's pixels: snapshots come from the portal.
    if (IsWaylandSession())
        hooks.grabScreenLater = velora::PortalGrabLater([this](const QString& error) {
            ShowMessage(QString::fromLatin1(kTextSnapshotFailedTitle), error, QString(),
                        kSnapshotMessageMs);
        });
    dlg->SetHooks(std::move(hooks));
    dlg->Create();
    m_pOverlay = dlg.release();
    m_controller.SetOverlay(m_pOverlay.load());
}

void OverlayBridge::DestroyOverlay() {
    overlay::CDlgTeach* dlg = m_pOverlay.exchange(nullptr);
    if (!dlg)
        return;
    m_controller.SetOverlay(nullptr);
    delete dlg;
    m_pVideoTime.reset();
}

void OverlayBridge::ToggleClock() {
    clock::ClockSettings settings;
    settings.onTop = m_app.m_nOnTop;
    settings.transparency = m_app.m_byTransparency;
    settings.clockText = m_app.m_strClockText;
    settings.clockValue = m_app.m_nClockValue;
    settings.clockPositionX = m_app.m_nClockX;
    settings.clockPositionY = m_app.m_nClockY;
    settings.startedWithArguments = QCoreApplication::arguments().size() > 1;
    clock::ToggleClockWindow(settings);
}

void OverlayBridge::ShowMessage(const QString& title, const QString& text, const QString& footer,
                                int timeoutMs) {
    if (overlay::CDlgTeach* dlg = m_pOverlay.load())
        dlg->ShowMessage(title, text, footer, timeoutMs);
}

} // namespace pavix
