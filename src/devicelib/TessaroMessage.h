#pragma once
// The window message every transceiver queue delivers with: wParam = length,
// lParam = address of the message, valid only during the call. A fixed value
// in the registered-message range, derived from its registration string.
#include <cstdint>

namespace tessaro {

constexpr char kTransceiverRegMsgString[] = "KELO-TRANSCEIVER-REG-MSG-STRING";

constexpr unsigned RegisteredMessageValue(const char* name) {
    std::uint32_t h = 2166136261u; // FNV-1a
    for (; *name; ++name)
        h = (h ^ static_cast<unsigned char>(*name)) * 16777619u;
    return 0xC000u + h % 0x4000u;
}

constexpr unsigned kTransceiverRegMsg = RegisteredMessageValue(kTransceiverRegMsgString);

} // namespace tessaro
