#include "app/OverlayBridge.h"

#include "app/CKLTrayMenu.h"
#include "app/CPavixApp.h"
#include "app/OverlayHost.h"
#include "overlay/CDlgTeach.h"
#include "overlay/OverlayDefs.h"
#include "platform/Screen.h"

#include <QDir>
#include <QFileInfo>

namespace pavix {

OverlayBridge::OverlayBridge(CKLTrayMenu& controller, CPavixApp& app, RecorderAdapter& recorder)
    : m_controller(controller), m_app(app), m_recorder(recorder), m_ops(m_pOverlay) {
    // The overlay follows the pen screen's work area (another screen, a new
    // size, a panel), keeping what the presenter has drawn.
    connect(&PenScreenNotifier(), &PenScreenSignals::changed, this,
            [this] { FollowWorkArea(PenWorkArea()); });
}

void OverlayBridge::FollowWorkArea(const QRect& area) {
    if (overlay::CDlgTeach* dlg = m_pOverlay.load())
        dlg->SetWorkArea(area);
}

OverlayBridge::~OverlayBridge() {
    DestroyOverlay();
}

void OverlayBridge::CreateOverlay() {
    if (m_pOverlay.load())
        return;
    auto dlg = std::make_unique<overlay::CDlgTeach>();
    m_pHost = std::make_unique<OverlayHost>(m_controller, m_app, m_recorder, m_pOverlay);
    dlg->SetHost(*m_pHost);
    dlg->SetInkSmoothing(m_app.m_bInkSmoothing != 0);
    // Beside the config.ini in use.
    dlg->SetBoardFile(
        QFileInfo(m_app.ConfigPath()).absoluteDir().filePath(QStringLiteral("Whiteboard.pages")));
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
    m_pHost.reset();
}

} // namespace pavix
