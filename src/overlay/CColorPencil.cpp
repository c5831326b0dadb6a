/*
 * Computes the colour and width of each pencil segment from a hue table built once and a running
 * width. Select restarts the width and its clock; after that each SegmentWidth call builds on the
 * width and time the last one left.
 */
#include "overlay/CColorPencil.h"

#include <algorithm>
#include <cstdlib>

namespace pavix::overlay {

namespace {

float HueToChannel(float p, float q, float t) {
    if (t < 0.0f)
        t += 1.0f;
    if (t > 1.0f)
        t -= 1.0f;
    if (t < 1.0f / 6.0f)
        return p + (q - p) * 6.0f * t;
    if (t < 0.5f)
        return q;
    if (t < 2.0f / 3.0f)
        return p + (q - p) * (2.0f / 3.0f - t) * 6.0f;
    return p;
}

unsigned char ToByte(float v) {
    float scaled = std::clamp(v * 255.0f, 0.0f, 255.0f);
    return static_cast<unsigned char>(scaled);
}

} // namespace

CColorPencil::CColorPencil(Tick now) : m_dwTimeStamp(now) {
    // Saturation 100 %, lightness 50 %.
    const float s = 1.0f;
    const float l = 0.5f;
    const float q = l < 0.5f ? l * (1.0f + s) : l + s - l * s;
    const float p = 2.0f * l - q;
    // With p = 0 and q = 1, entry 0 is pure red and entry 120 pure green.
    for (int i = 0; i < 360; ++i) {
        float h = static_cast<float>(i) / 360.0f;
        m_hues[i] = {ToByte(HueToChannel(p, q, h + 1.0f / 3.0f)), ToByte(HueToChannel(p, q, h)),
                     ToByte(HueToChannel(p, q, h - 1.0f / 3.0f))};
    }
}

void CColorPencil::Select(Tick now) {
    m_fWidth = 20.0f;
    m_dwTimeStamp = now;
}

QRgb CColorPencil::HueAt(int index) const {
    const auto& c = m_hues[static_cast<size_t>(index) % 360];
    return qRgba(c[0], c[1], c[2], 255);
}

QRgb CColorPencil::NextHue() {
    // The index moves first, so a new pencil starts at hue 1 and reaches hue 0 after 359.
    if (m_nHueIndex >= 359)
        m_nHueIndex = 0;
    else
        ++m_nHueIndex;
    return HueAt(m_nHueIndex);
}

float CColorPencil::SegmentWidth(Tick now, int px, int py, int x, int y) {
    int d = std::abs(x - px) + std::abs(y - py);
    // Short steps keep the old time stamp, so their time counts towards the next longer one.
    if (d <= 4)
        return m_fWidth;
    Tick dt = now - m_dwTimeStamp;
    m_dwTimeStamp = now;
    float r = static_cast<float>(dt) / static_cast<float>(d);
    // Slow strokes thicken, fast ones thin: 10 ticks over 10 pixels is 1.0, so with a maximum of
    // 20 the width drops by 1.
    if (r > 2.5f)
        m_fWidth += m_fMaxWidth / 10.0f;
    else
        m_fWidth -= m_fMaxWidth / 20.0f;
    m_fWidth = std::max(std::min(m_fWidth, m_fMaxWidth), 4.0f);
    return m_fWidth;
}

void CColorPencil::SetMaxWidth(int maxWidth) {
    m_nMaxWidth = maxWidth;
    m_fMaxWidth = static_cast<float>(maxWidth);
}

} // namespace pavix::overlay
