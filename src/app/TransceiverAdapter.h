#pragma once
// The controller's client broadcast: the device library's transceiver in the
// broadcaster role, delivering to the hidden window through a Qt target.
#include "app/ControllerLinks.h"
#include "widgets/TessaroTargetQt.h"

#include <memory>

class CKeloTransceiver;

namespace pavix {

class CTrayMenu;

class TransceiverAdapter final : public ITransceiverLink {
  public:
    explicit TransceiverAdapter(CTrayMenu& window);
    ~TransceiverAdapter() override;

    int Create() override;
    void Destroy() override;
    QString LastError() override { return m_strError; }
    unsigned RegisteredMessage() override;
    void HandleMessage(std::uintptr_t wParam, std::intptr_t lParam) override;
    void SendTrackEventToAllClient(std::uint32_t id, int x, int y, int penDown,
                                   int inRange) override;

    CKeloTransceiver* Transceiver() const { return m_pTransceiver.get(); }

  private:
    TessaroTargetQt m_target;
    std::unique_ptr<CKeloTransceiver> m_pTransceiver;
    QString m_strError;
};

} // namespace pavix
