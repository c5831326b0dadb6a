/*
 * Receives the pen's messages for a calibration dialog. Create() pairs a message target with a
 * transceiver that delivers to it, and the target's callback hands each accepted delivery to the
 * receiver, with lParam as the data and wParam as the length. Close() takes the pair down, also
 * when Create() fails half-way.
 */
#include "pointer/dialogs/CalibrationLink.h"

#include "devicelib/CKeloTransceiver.h"
#include "pointer/PointerLog.h"
#include "widgets/TessaroTargetQt.h"

namespace pavix {

CalibrationLink::CalibrationLink(Receiver receiver) : m_receiver(std::move(receiver)) {}

CalibrationLink::~CalibrationLink() {
    Close();
}

bool CalibrationLink::Create() {
    if (IsCreated())
        return true;
    // The target exists before the transceiver, which needs it in Create(), so the callback has to
    // check m_pTransceiver for null.
    m_pTarget = std::make_unique<TessaroTargetQt>(
        [this](unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) -> std::intptr_t {
            // Anyone may send the registered message; act only on our queue's own deliveries.
            if (msg != CKeloTransceiver::m_gnKeloTansceiverRegMsg || !m_pTransceiver ||
                !m_pTransceiver->IsOwnDelivery(wParam, lParam))
                return 0;
            if (m_receiver)
                m_receiver(reinterpret_cast<const void*>(lParam), static_cast<std::size_t>(wParam));
            return 1;
        });
    m_pTransceiver = std::make_unique<CKeloTransceiver>();
    if (!m_pTransceiver->Create(m_pTarget.get(), 0)) {
        qCWarning(lcPointer, "the calibration cannot hear the pen: %s",
                  m_pTransceiver->LastError().c_str());
        Close();
        return false;
    }
    return true;
}

bool CalibrationLink::IsCreated() const {
    return m_pTransceiver && m_pTransceiver->IsCreated();
}

void CalibrationLink::Close() {
    if (m_pTarget)
        m_pTarget->Retire();
    // The queue's listener must be gone before the target it delivers to.
    m_pTransceiver.reset();
    m_pTarget.reset();
}

} // namespace pavix
