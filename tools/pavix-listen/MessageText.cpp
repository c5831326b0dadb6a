/*
 * Turns one raw message into a line of text. The first two bytes, low byte first, choose the
 * layout, and its least length is checked before the fields are read; a message too short for its
 * type gets the generic line at the end.
 */
#include "MessageText.h"

#include "devicelib/CKeloTransceiver.h"

#include <cstdio>

namespace {

// Assembled bytewise because fields start at offsets such as 2 and 6, which need not be aligned;
// 01 02 00 00 gives 513.
std::uint32_t U32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

std::string Format(const char* fmt, auto... args) {
    // Longer text is cut to 511 characters.
    char line[512];
    std::snprintf(line, sizeof line, fmt, args...);
    return line;
}

} // namespace

std::string MessageText(const std::uint8_t* m, std::uint32_t length) {
    if (length < 2)
        return Format("short length=%u", length);
    unsigned type = m[0] | m[1] << 8;
    switch (type) {
    case CKeloTransceiver::kKeyEvent:
        if (length >= 8)
            return Format("key device=%u code=0x%04X", U32(m + 2), m[6] | m[7] << 8);
        break;
    case CKeloTransceiver::kTrackEvent:
        if (length >= 16)
            return Format("track device=%u x=%d y=%d down=%u range=%u", U32(m + 2),
                          static_cast<std::int32_t>(U32(m + 6)),
                          static_cast<std::int32_t>(U32(m + 10)), m[14], m[15]);
        break;
    case CKeloTransceiver::kKeySet:
        if (length >= 6) {
            std::string hex;
            // A length of 6 leaves the data empty; bytes 0A FF print as 0AFF.
            for (std::uint32_t i = 6; i < length; ++i)
                hex += Format("%02X", m[i]);
            return Format("keyset device=%u data=%s", U32(m + 2), hex.c_str());
        }
        break;
    case CKeloTransceiver::kPaintboardCfg:
        if (length >= 6)
            return Format("paintboard-config value=%u", U32(m + 2));
        break;
    case CKeloTransceiver::kPenSetting:
        if (length >= 10)
            return Format("pen-setting first=%u second=%u", U32(m + 2), U32(m + 6));
        break;
    default:
        break;
    }
    return Format("other type=0x%04X length=%u", type, length);
}
