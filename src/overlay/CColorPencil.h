#pragma once
// The colour pencil: a rainbow of 360 hues, one per segment, and a width
// that follows the writing speed.
#include "platform/Tick.h"
#include <QColor>
#include <array>

namespace pavix::overlay {

class CColorPencil {
  public:
    explicit CColorPencil(Tick now);

    // Called when the Colour pencil command selects the tool.
    void Select(Tick now);
    // Opaque colour of the next segment.
    QRgb NextHue();
    // Width of a segment from (px, py) to (x, y) drawn at time now.
    float SegmentWidth(Tick now, int px, int py, int x, int y);

    void SetMaxWidth(int maxWidth);
    int MaxWidth() const { return m_nMaxWidth; }
    float Width() const { return m_fWidth; }
    int HueIndex() const { return m_nHueIndex; }
    Tick TimeStamp() const { return m_dwTimeStamp; }
    QRgb HueAt(int index) const;

  private:
    float m_fWidth = 10.0f;
    Tick m_dwTimeStamp = 0;
    float m_fMaxWidth = 10.0f;
    int m_nMaxWidth = 10;
    int m_nHueIndex = 0;
    std::array<std::array<unsigned char, 3>, 360> m_hues{};
};

} // namespace pavix::overlay
