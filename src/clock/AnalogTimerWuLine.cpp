// Xiaolin Wu's anti-aliased line, in the face's variant whose blend direction
// depends on whether the line is darker or lighter than what lies beneath it.
#include "clock/CAnalogTimer.h"

#include <cstdlib>

namespace pavix::clock {
namespace {

class PixelWriter {
  public:
    explicit PixelWriter(QImage& dc) : m_dc(dc) {}

    bool Contains(int x, int y) const {
        return x >= 0 && y >= 0 && x < m_dc.width() && y < m_dc.height();
    }
    QRgb Get(int x, int y) const {
        return reinterpret_cast<const QRgb*>(m_dc.constScanLine(y))[x] & 0xFFFFFF;
    }
    void Set(int x, int y, QRgb c) {
        if (Contains(x, y))
            reinterpret_cast<QRgb*>(m_dc.scanLine(y))[x] = 0xFF000000u | c;
    }

  private:
    QImage& m_dc;
};

double Brightness(QRgb c) {
    return 0.299 * qRed(c) + 0.587 * qGreen(c) + 0.114 * qBlue(c);
}

int BlendChannel(int line, int back, int weight) {
    const double f = weight / 255.0;
    if (line < back)
        return static_cast<int>(line + f * (back - line));
    return static_cast<int>(back + f * (line - back));
}

QRgb Blend(QRgb line, QRgb back, int weight) {
    return qRgb(BlendChannel(qRed(line), qRed(back), weight),
                BlendChannel(qGreen(line), qGreen(back), weight),
                BlendChannel(qBlue(line), qBlue(back), weight));
}

// One inner step: the pixel on the line and its neighbour across the minor axis.
void SetPair(PixelWriter& px, int x, int y, int nx, int ny, QRgb line, double lineBrightness,
             std::int64_t backColor, int w) {
    if (px.Contains(x, y)) {
        const QRgb back = backColor >= 0 ? QRgb(backColor) : px.Get(x, y);
        const int weight = Brightness(back) > lineBrightness ? w : 255 - w;
        px.Set(x, y, Blend(line, back, weight));
    }
    if (px.Contains(nx, ny)) {
        const QRgb back = backColor >= 0 ? QRgb(backColor) : px.Get(nx, ny);
        const int weight = lineBrightness < Brightness(back) ? 255 - w : w;
        px.Set(nx, ny, Blend(line, back, weight));
    }
}

} // namespace

void CAnalogTimer::DrawWuLine(QImage& dc, int x0, int y0, int x1, int y1, QRgb lineColor,
                              std::int64_t backColor) {
    PixelWriter px(dc);
    const QRgb line = lineColor & 0xFFFFFF;
    if (backColor >= 0)
        backColor &= 0xFFFFFF;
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
    if (dx == 0) {
        do {
            ++y0;
            px.Set(x0, y0, line);
        } while (--dy != 0);
        return;
    }
    if (dx == dy) {
        do {
            x0 += xDir;
            ++y0;
            px.Set(x0, y0, line);
        } while (--dy != 0);
        return;
    }

    const double lineBrightness = Brightness(line);
    std::uint16_t errorAcc = 0;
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
            SetPair(px, x0, y0, x0 + xDir, y0, line, lineBrightness, backColor, w);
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
            SetPair(px, x0, y0, x0, y0 + 1, line, lineBrightness, backColor, w);
        }
    }
    px.Set(x1, y1, line);
}

} // namespace pavix::clock
