// Xiaolin Wu's anti-aliased line, in the face's variant whose blend direction
// depends on whether the line is darker or lighter than what lies beneath it.
#include "clock/CAnalogTimer.h"

#include <cstdlib>

namespace pavix::clock {
namespace {

// Direct access to the 32-bit pixels; the hands touch a few thousand of them a frame.
class PixelWriter {
  public:
    // bits() detaches the image from any copies, so those keep their pixels; the writer must not
    // outlive dc. The stride is counted in pixels, since a scan line may be longer than the width.
    explicit PixelWriter(QImage& dc)
        : m_bits(reinterpret_cast<QRgb*>(dc.bits())), m_stride(dc.bytesPerLine() / 4),
          m_width(dc.width()), m_height(dc.height()) {}

    bool Contains(int x, int y) const {
        return m_bits && x >= 0 && y >= 0 && x < m_width && y < m_height;
    }
    // Get and Put do no bounds check, so call Contains first. Get drops the alpha byte, Put makes
    // the pixel opaque.
    QRgb Get(int x, int y) const { return m_bits[y * m_stride + x] & 0xFFFFFF; }
    void Put(int x, int y, QRgb c) { m_bits[y * m_stride + x] = 0xFF000000u | c; }
    void Set(int x, int y, QRgb c) {
        if (Contains(x, y))
            Put(x, y, c);
    }

  private:
    QRgb* m_bits;
    qsizetype m_stride;
    int m_width;
    int m_height;
};

double Brightness(QRgb c) {
    return 0.299 * qRed(c) + 0.587 * qGreen(c) + 0.114 * qBlue(c);
}

// f is the background's share when the line's channel is darker, otherwise the line's share. Black
// on white with weight 64 gives 64; white on black with weight 191 gives 191.
int BlendChannel(int line, int back, double f) {
    if (line < back)
        return static_cast<int>(line + f * (back - line));
    return static_cast<int>(back + f * (line - back));
}

QRgb Blend(QRgb line, QRgb back, int weight) {
    const double f = weight / 255.0;
    return qRgb(BlendChannel(qRed(line), qRed(back), f),
                BlendChannel(qGreen(line), qGreen(back), f),
                BlendChannel(qBlue(line), qBlue(back), f));
}

// Worked out once per line; back and backBrightness count only when hasBack is set.
struct LineInk {
    QRgb color;
    double brightness;
    bool hasBack; // a background colour was given
    QRgb back;
    double backBrightness;
};

// One inner step: the pixel on the line and its neighbour across the minor axis.
void SetPair(PixelWriter& px, int x, int y, int nx, int ny, const LineInk& ink, int w) {
    // w, from 0 to 255, is how far the true line has moved towards the neighbour. Black ink on
    // white at w = 64 gives this pixel 64 and the neighbour 191. Each is clipped separately, so a
    // line along the edge keeps its inner half.
    if (px.Contains(x, y)) {
        const QRgb back = ink.hasBack ? ink.back : px.Get(x, y);
        const double lb = ink.hasBack ? ink.backBrightness : Brightness(back);
        px.Put(x, y, Blend(ink.color, back, lb > ink.brightness ? w : 255 - w));
    }
    if (px.Contains(nx, ny)) {
        const QRgb back = ink.hasBack ? ink.back : px.Get(nx, ny);
        const double lb = ink.hasBack ? ink.backBrightness : Brightness(back);
        px.Put(nx, ny, Blend(ink.color, back, ink.brightness < lb ? 255 - w : w));
    }
}

} // namespace

void CAnalogTimer::DrawWuLine(QImage& dc, int x0, int y0, int x1, int y1, QRgb lineColor,
                              std::int64_t backColor) {
    PixelWriter px(dc);
    const QRgb line = lineColor & 0xFFFFFF;
    // With y never falling, only x needs a direction.
    if (y0 > y1) {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    px.Set(x0, y0, line);

    int dx = x1 - x0;
    const int xDir = dx >= 0 ? 1 : -1;
    dx = std::abs(dx);
    int dy = y1 - y0;

    if (dy == 0) {
        while (dx-- != 0) {
            x0 += xDir;
            px.Set(x0, y0, line);
        }
        return;
    }
    // dy is at least 1 from here on, so the do-while loops end.
    if (dx == 0) {
        do {
            ++y0;
            px.Set(x0, y0, line);
        } while (--dy != 0);
        return;
    }
    // An exact diagonal must leave here: its step, 65536, would become 0 in 16 bits.
    if (dx == dy) {
        do {
            x0 += xDir;
            ++y0;
            px.Set(x0, y0, line);
        } while (--dy != 0);
        return;
    }

    LineInk ink{line, Brightness(line), backColor >= 0, QRgb(backColor) & 0xFFFFFF, 0.0};
    ink.backBrightness = Brightness(ink.back);
    std::uint16_t errorAcc = 0;
    // dx < dy keeps the step below 65536. For dx = 3 and dy = 5 it is 39321, and w runs 153, 51,
    // 204, 102, with x moving at the second and fourth.
    if (dy > dx) {
        const std::uint16_t errorAdj =
            static_cast<std::uint16_t>((static_cast<std::uint32_t>(dx) << 16) / dy);
        while (--dy != 0) {
            const std::uint16_t before = errorAcc;
            errorAcc = static_cast<std::uint16_t>(errorAcc + errorAdj);
            if (errorAcc < before) // wrapped
                x0 += xDir;
            ++y0;
            const int w = errorAcc >> 8;
            SetPair(px, x0, y0, x0 + xDir, y0, ink, w);
        }
    } else {
        const std::uint16_t errorAdj =
            static_cast<std::uint16_t>((static_cast<std::uint32_t>(dy) << 16) / dx);
        while (--dx != 0) {
            const std::uint16_t before = errorAcc;
            errorAcc = static_cast<std::uint16_t>(errorAcc + errorAdj);
            if (errorAcc < before) // wrapped
                ++y0;
            x0 += xDir;
            const int w = errorAcc >> 8;
            SetPair(px, x0, y0, x0, y0 + 1, ink, w);
        }
    }
    // The inner loops stop one pixel short; the far end is drawn solid.
    px.Set(x1, y1, line);
}

} // namespace pavix::clock
