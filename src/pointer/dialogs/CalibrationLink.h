#pragma once
// A calibration dialog's ear on the pen: a client transceiver whose queue
// delivers on the dialog's thread, handing only its own deliveries on.
#include <cstddef>
#include <functional>
#include <memory>

class CKeloTransceiver;

namespace pavix {

class TessaroTargetQt;

class CalibrationLink {
  public:
    // Called on the owner's thread with a message that is valid only during the call.
    using Receiver = std::function<void(const void* data, std::size_t length)>;

    explicit CalibrationLink(Receiver receiver);
    ~CalibrationLink();
    CalibrationLink(const CalibrationLink&) = delete;
    CalibrationLink& operator=(const CalibrationLink&) = delete;

    // Registers with the broadcaster; false when there is none to hear from.
    bool Create();
    bool IsCreated() const;
    // Unregisters and drops whatever is still on its way.
    void Close();

  private:
    Receiver m_receiver;
    std::unique_ptr<TessaroTargetQt> m_pTarget;
    std::unique_ptr<CKeloTransceiver> m_pTransceiver;
};

} // namespace pavix
