#include "app/ReceiverLinkAdapter.h"

#include "app/CIniFile.h"
#include "app/CKLTrayMenu.h"
#include "app/CPavixApp.h"
#include "app/DriverInstall.h"

namespace pavix {

ReceiverLinkAdapter::ReceiverLinkAdapter(CKLTrayMenu& controller, CPavixApp& app,
                                         std::unique_ptr<IHotPlugSource> hotPlug)
    : m_controller(controller), m_app(app),
      m_link(std::make_unique<CReceiverLink>(controller.Flags(), controller.Dispatcher(), *this,
                                             MakeHooks(), std::move(hotPlug))) {}

ReceiverLinkAdapter::~ReceiverLinkAdapter() = default;

ReceiverLinkHooks ReceiverLinkAdapter::MakeHooks() {
    ReceiverLinkHooks hooks;
    CKLTrayMenu& tray = m_controller;
    CPavixApp& app = m_app;
    hooks.setTooltip = [&tray](const QString& text) { tray.ModifyIcon(-1, text); };
    hooks.editionCode = [&app] { return app.m_nEdition; };
    hooks.channelByte = [&app] { return app.m_byChannel.load(); };
    // The version window is shown without waiting: the link is told to go
    // on, and the controller continues or ends once it is answered.
    hooks.showVersionWindow = [this] {
        m_bVersionAsked = true;
        return true;
    };
    hooks.showMessage = [&tray](const QString& text, const QString& title, const QString& footer,
                                int timeoutMs) {
        if (overlay::IOverlay* overlay = tray.OverlayLink())
            overlay->ShowMessage(title, text, footer, timeoutMs);
    };
    CScanDecoder& decoder = tray.TouchBoard().Decoder();
    hooks.boardRequest = [&decoder](std::uint8_t request[6]) { decoder.RequestBytes(request); };
    hooks.boardReplySeen = [&decoder] { return decoder.ReplySeen(); };
    hooks.boardBaselineComplete = [&decoder] { return decoder.IsBaselineComplete(); };
    hooks.expireBoardTrack = [&decoder](std::uint32_t lastScan, std::uint32_t now) {
        return decoder.ExpireHistory(lastScan, now);
    };
    hooks.resetBoard = [&tray] { tray.TouchBoard().Reset(true); };
    return hooks;
}

void ReceiverLinkAdapter::InstallUsbDriver(const QString& driverFolder) {
    CIniFile config(m_app.ConfigPath());
    // PAVIX_UDEV_RULES_DIR sends the rule elsewhere (tests, side-by-side
    // copies), and then no package's rule is looked for.
    const QString rules = qEnvironmentVariable("PAVIX_UDEV_RULES_DIR");
    if (rules.isEmpty())
        pavix::InstallUsbDriver(config, driverFolder);
    else
        pavix::InstallUsbDriver(config, driverFolder, rules, QString());
}

int ReceiverLinkAdapter::OpenReceiver() {
    m_bVersionAsked = false;
    if (!m_link->OpenReceiverAtStart())
        return kOpenFailed;
    return m_bVersionAsked ? kOpenMissingAskVersion : kOpenDone;
}

void ReceiverLinkAdapter::SetTimer(int id, unsigned periodMs) {
    m_controller.SetTimer(static_cast<unsigned>(id), static_cast<int>(periodMs));
}

void ReceiverLinkAdapter::KillTimer(int id) {
    m_controller.KillTimer(static_cast<unsigned>(id));
}

} // namespace pavix
