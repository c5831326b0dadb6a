/*
 * Stands between the controller and CReceiverLink in both directions. The controller's requests go
 * down to the link, while the link's timers, questions and messages come back up and are answered
 * from the controller, the application or the touch board. A timer set here returns through
 * OnTimer.
 */
#include "app/ReceiverLinkAdapter.h"

#include "app/CIniFile.h"
#include "app/CKLTrayMenu.h"
#include "app/CPavixApp.h"
#include "app/DriverInstall.h"

namespace pavix {

// The link receives this object twice, for its timers and for its questions. m_link is the last
// member, so the fields its callbacks use exist before it and outlast it.
ReceiverLinkAdapter::ReceiverLinkAdapter(CKLTrayMenu& controller, CPavixApp& app,
                                         std::unique_ptr<IHotPlugSource> hotPlug)
    : m_controller(controller), m_app(app),
      m_link(std::make_unique<CReceiverLink>(controller.Flags(), controller.Dispatcher(), *this,
                                             *this, std::move(hotPlug))) {}

ReceiverLinkAdapter::~ReceiverLinkAdapter() = default;

void ReceiverLinkAdapter::SetTooltip(const QString& text) {
    m_controller.ModifyIcon(-1, text);
}

int ReceiverLinkAdapter::EditionCode() {
    return m_app.m_nEdition;
}

std::optional<std::uint8_t> ReceiverLinkAdapter::ChannelByte() {
    return m_app.m_byChannel.load();
}

bool ReceiverLinkAdapter::ShowVersionWindow() {
    // The version window is shown without waiting: the link is told to go
    // on, and the controller continues or ends once it is answered.
    m_bVersionAsked = true;
    return true;
}

// Title and text change places between the two interfaces. Without an overlay the message is
// dropped.
void ReceiverLinkAdapter::ShowMessage(const QString& text, const QString& title,
                                      const QString& footer, int timeoutMs) {
    if (overlay::IOverlay* overlay = m_controller.OverlayLink())
        overlay->ShowMessage(title, text, footer, timeoutMs);
}

void ReceiverLinkAdapter::FillBoardRequest(std::uint8_t request[6]) {
    m_controller.TouchBoard().Decoder().RequestBytes(request);
}

bool ReceiverLinkAdapter::BoardReplySeen() {
    return m_controller.TouchBoard().Decoder().ReplySeen();
}

bool ReceiverLinkAdapter::BoardBaselineComplete() {
    return m_controller.TouchBoard().Decoder().IsBaselineComplete();
}

bool ReceiverLinkAdapter::ExpireBoardTrack(std::uint32_t lastScanTime, std::uint32_t now) {
    return m_controller.TouchBoard().Decoder().ExpireHistory(lastScanTime, now);
}

void ReceiverLinkAdapter::ResetBoard() {
    m_controller.TouchBoard().Reset(true);
}

void ReceiverLinkAdapter::InstallUsbDriver(const QString& driverFolder) {
    CIniFile config(m_app.ConfigPath());
    // PAVIX_UDEV_RULES_DIR sends the rule elsewhere (tests, side-by-side
    // copies), and then no package's rule is looked for.
    const QString rules = qEnvironmentVariable("PAVIX_UDEV_RULES_DIR");
    // With the variable set to /tmp/rules, the rule goes to /tmp/rules/70-pavix-receiver.rules and
    // udevadm is not run, as that is not udev's own folder. The result is not needed: an
    // unfinished step leaves its marker unset and is tried at the next start.
    if (rules.isEmpty())
        pavix::InstallUsbDriver(config, driverFolder);
    else
        pavix::InstallUsbDriver(config, driverFolder, rules, QString());
}

// The flag is cleared first because OpenReceiverAtStart may call ShowVersionWindow, which sets it,
// before returning. A failed open gives kOpenFailed even if the version was asked for; otherwise
// the flag chooses between the two remaining answers.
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
