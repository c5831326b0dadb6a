#pragma once
// The controller's receiver link: opening, the reading thread, hot-plug and
// the hidden window's timers 1 to 4, over CReceiverLink. Its reports go to
// the controller's dispatcher; what the link asks of its owner is answered
// here from the controller, the application and the touch board.
#include "app/ControllerLinks.h"
#include "receiver/CReceiverLink.h"
#include "receiver/IReceiverLinkHost.h"
#include "receiver/ITimerHost.h"

#include <memory>

namespace pavix {

class CKLTrayMenu;
class CPavixApp;

class ReceiverLinkAdapter final : public IReceiverLink,
                                  public ITimerHost,
                                  public IReceiverLinkHost {
  public:
    ReceiverLinkAdapter(CKLTrayMenu& controller, CPavixApp& app,
                        std::unique_ptr<IHotPlugSource> hotPlug = CreateHotPlugSource());
    ~ReceiverLinkAdapter() override;

    // IReceiverLink
    void InstallUsbDriver(const QString& driverFolder) override;
    int OpenReceiver() override;
    bool IsOpened() override { return m_link->IsOpened() != 0; }
    int StartLink() override { return m_link->StartLink(); }
    void StopLink() override { m_link->StopLink(); }
    void SetChannelStaging(std::uint8_t channel) override { m_link->SetChannelStaging(channel); }
    int BeginChannelChange() override { return m_link->BeginChannelChange(); }
    void OnTimer(unsigned id) override { m_link->OnTimer(static_cast<int>(id)); }
    // The hot-plug source calls the link itself, on the UI thread.
    void OnDeviceChange(std::uintptr_t, std::intptr_t) override {}

    // ITimerHost: the hidden window's timers.
    void SetTimer(int id, unsigned periodMs) override;
    void KillTimer(int id) override;

    // IReceiverLinkHost: the link's questions, on the UI thread.
    void SetTooltip(const QString& text) override;
    int EditionCode() override;
    std::optional<std::uint8_t> ChannelByte() override;
    bool ShowVersionWindow() override;
    void ShowMessage(const QString& text, const QString& title, const QString& footer,
                     int timeoutMs) override;
    void FillBoardRequest(std::uint8_t request[6]) override;
    bool BoardReplySeen() override;
    bool BoardBaselineComplete() override;
    bool ExpireBoardTrack(std::uint32_t lastScanTime, std::uint32_t now) override;
    void ResetBoard() override;

    CReceiverLink& Link() { return *m_link; }

  private:
    CKLTrayMenu& m_controller;
    CPavixApp& m_app;
    bool m_bVersionAsked = false;
    std::unique_ptr<CReceiverLink> m_link;
};

} // namespace pavix
