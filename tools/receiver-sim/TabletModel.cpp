/*
 * Turns pen and key state into the text commands the simulator reads. Motion or an absolute place
 * goes into a position kept in fractional device units and clamped to the pad; a sample rounds it,
 * adds the flags and formats one command. A separate guard remembers when the Alt+F4 key was sent,
 * to judge a later close.
 */
#include "TabletModel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tablet {

namespace {
std::string Hex32(std::uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08x", v);
    return buf;
}
} // namespace

std::string PenCommand(ReportKind kind, std::uint32_t deviceId, int x, int y, int flags) {
    return std::string(kind == ReportKind::Pad ? "pad " : "board ") + Hex32(deviceId) + ' ' +
           std::to_string(x) + ' ' + std::to_string(y) + ' ' + std::to_string(flags);
}

std::string KeyCommand(std::uint32_t deviceId, int keyNumber) {
    char word[8];
    // Key 14 becomes 0x400e; the mask keeps the number in the low byte.
    std::snprintf(word, sizeof word, "0x%04x", 0x4000 | (keyNumber & 0xFF));
    return "key " + Hex32(deviceId) + ' ' + word;
}

// An axis whose value is not a number (not reported, or garbage) stays put.
void VirtualPen::MoveBy(double dx, double dy, double gx, double gy) {
    // Fractions add up between samples: from 100.0, two moves of 0.2 at gain 2 give 100.8, which
    // X() reads as 101.
    if (std::isfinite(dx))
        m_x = std::clamp(m_x + dx * gx, 0.0, double(kMaxX));
    if (std::isfinite(dy))
        m_y = std::clamp(m_y + dy * gy, 0.0, double(kMaxY));
}

void VirtualPen::MoveTo(double fx, double fy) {
    if (std::isfinite(fx))
        m_x = std::clamp(fx, 0.0, 1.0) * kMaxX;
    if (std::isfinite(fy))
        m_y = std::clamp(fy, 0.0, 1.0) * kMaxY;
}

int VirtualPen::X() const {
    return int(std::lround(m_x));
}
int VirtualPen::Y() const {
    return int(std::lround(m_y));
}

int VirtualPen::Flags(ReportKind kind) const {
    int flags = m_down ? kFlagPenDown : 0;
    if (m_drag && kind == ReportKind::Pad)
        flags |= kFlagDrag;
    return flags;
}

std::string VirtualPen::Sample(ReportKind kind, std::uint32_t deviceId) const {
    return PenCommand(kind, deviceId, X(), Y(), Flags(kind));
}

void CloseGuard::KeySent(int keyNumber, std::int64_t nowMs) {
    if (keyNumber == kAltF4Key)
        m_altF4At = nowMs;
}

bool CloseGuard::RefuseClose(std::int64_t nowMs) const {
    // -1 means the key was never sent. Sent at 1000 ms, it refuses a close through 2499 and allows
    // one from 2500.
    return m_altF4At >= 0 && nowMs >= m_altF4At && nowMs - m_altF4At < kGuardMs;
}

} // namespace tablet
