/*
 * Owns the transceiver from a successful Create until Destroy and forwards calls to it while it
 * exists. What it delivers to m_target goes into the window's WindowProc, and HandleMessage passes
 * message parameters back to it. Without a transceiver, the forwarding calls do nothing.
 */
#include "app/TransceiverAdapter.h"

#include "app/CTrayMenu.h"
#include "devicelib/tessaro.h"

#include <new>

namespace pavix {

TransceiverAdapter::TransceiverAdapter(CTrayMenu& window)
    : m_target([&window](unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) {
          return window.WindowProc(msg, wParam, lParam);
      }) {}

TransceiverAdapter::~TransceiverAdapter() {
    Destroy();
}

int TransceiverAdapter::Create() {
    // A repeated Create ends the previous transceiver before making another.
    Destroy();
    m_pTransceiver.reset(new (std::nothrow) CKeloTransceiver);
    if (!m_pTransceiver)
        return 0;
    if (!m_pTransceiver->Create(&m_target, 1)) {
        // Fetched before the reset, which destroys the object that is asked for it.
        m_strError = QString::fromStdString(m_pTransceiver->LastError());
        m_pTransceiver.reset();
        return 0;
    }
    return 1;
}

void TransceiverAdapter::Destroy() {
    // The destructor closes the queue, which waits for its listener while
    // pumping our events.
    m_pTransceiver.reset();
}

unsigned TransceiverAdapter::RegisteredMessage() {
    return CKeloTransceiver::m_gnKeloTansceiverRegMsg;
}

void TransceiverAdapter::HandleMessage(std::uintptr_t wParam, std::intptr_t lParam) {
    if (m_pTransceiver)
        m_pTransceiver->HandleBroadcasterMessage(wParam, lParam);
}

void TransceiverAdapter::SendTrackEventToAllClient(std::uint32_t id, int x, int y, int penDown,
                                                   int inRange) {
    // Both flags are cut to a byte, so 256 would arrive as 0.
    if (m_pTransceiver)
        m_pTransceiver->SendTrackEventToAllClient(id, x, y, static_cast<std::uint8_t>(penDown),
                                                  static_cast<std::uint8_t>(inRange));
}

} // namespace pavix
