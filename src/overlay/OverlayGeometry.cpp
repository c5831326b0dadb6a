/*
 * Works out where the overlay's frames and curtain lie, which part of them a point hits and how a
 * drag changes them, and draws or clears the whiteboard grid. The functions keep no state between
 * calls: a caller passes the current rectangle and stores the one returned. For a frame,
 * FrameHandleAt yields the handle number that ResizeFrame takes; for the curtain, CurtainArrowAt
 * yields the bit that DragCurtain takes. DrawGrid and RemoveGrid change the image they are given
 * and must agree on the colour and place of the lines.
 */
#include "overlay/OverlayGeometry.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace pavix::overlay {

namespace {
constexpr int kCurtainMinOpening = 40; // pixels across and down
} // namespace

// With no fullscreen windows any_of is false and the work area is returned. A window spanning two
// screens counts only for the one holding its centre.
QRect CoverArea(const QRect& workArea, const QRect& screen, const std::vector<QRect>& fullscreen) {
    const bool covered = std::any_of(fullscreen.begin(), fullscreen.end(),
                                     [&](const QRect& w) { return screen.contains(w.center()); });
    return covered && !screen.isEmpty() ? screen : workArea;
}

QRect ClampToOverlay(QRect r, int W, int H) {
    int left = r.x(), top = r.y();
    const int width = r.width(), height = r.height();
    if (left < 0)
        left = 0;
    // Tested after the left edge, so the right edge wins when both cannot fit: with W = 100, a
    // width of 120 and left = -10, left becomes 0 and then -20. Top and bottom follow the same
    // order.
    if (left + width > W)
        left = W - width;
    if (top < 0)
        top = 0;
    if (top + height > H)
        top = H - height;
    return QRect(left, top, width, height);
}

namespace {

// Closed takes in both ends and Open leaves them out, so in FrameHandleAt a pointer exactly 20
// pixels from a corner belongs to the corner and not to the side as well.
bool Closed(int v, int lo, int hi) {
    return v >= lo && v <= hi;
}
bool Open(int v, int lo, int hi) {
    return v > lo && v < hi;
}

bool InEllipse(const QRect& r, QPoint p) {
    // Keeps the divisions below from a zero radius, and lets InGripBand pass a shrunk ellipse that
    // has nothing left.
    if (r.width() <= 0 || r.height() <= 0)
        return false;
    const double rx = r.width() / 2.0, ry = r.height() / 2.0;
    const double dx = (p.x() - (r.x() + rx)) / rx, dy = (p.y() - (r.y() + ry)) / ry;
    return dx * dx + dy * dy <= 1.0;
}

} // namespace

// Handles are numbered row by row: 1 2 3 along the top, 4 and 5 at the sides, 6 7 8 along the
// bottom. On a 100 x 100 frame at the origin, (50, 10) is in the top band and between 20 and 80
// across, so it gives 2. On a frame under 40 pixels wide the left and right bands overlap, and the
// left handle wins because it is tested first.
int FrameHandleAt(const QRect& f, QPoint p) {
    const int x = f.x(), y = f.y(), w = f.width(), h = f.height();
    const int px = p.x(), py = p.y();
    const bool top = Closed(py, y - 20, y + 20);
    const bool middleY = Open(py, y + 20, y + h - 20);
    const bool bottom = Closed(py, y + h - 20, y + h + 20);
    const bool left = Closed(px, x - 20, x + 20);
    const bool middleX = Open(px, x + 20, x + w - 20);
    const bool right = Closed(px, x + w - 20, x + w + 20);
    if (left && top)
        return 1;
    if (middleX && top)
        return 2;
    if (right && top)
        return 3;
    if (left && middleY)
        return 4;
    if (right && middleY)
        return 5;
    if (left && bottom)
        return 6;
    if (middleX && bottom)
        return 7;
    if (right && bottom)
        return 8;
    return 0;
}

bool InGripBand(const QRect& f, QPoint p, bool ellipse) {
    const QRect outer = f.adjusted(-20, -20, 20, 20);
    // A frame 40 pixels or less in width or height leaves this empty. No point is then inside it,
    // and the whole outer shape counts as grip.
    const QRect inner = f.adjusted(20, 20, -20, -20);
    if (ellipse)
        return InEllipse(outer, p) && !InEllipse(inner, p);
    auto inside = [](const QRect& r, QPoint q) {
        return q.x() >= r.x() && q.x() < r.x() + r.width() && q.y() >= r.y() &&
               q.y() < r.y() + r.height();
    };
    return inside(outer, p) && !inside(inner, p);
}

// Each axis is judged by itself, so a corner drag can change the width while the height is
// refused. A refused side keeps both its size and its position. With w = 100, pulling the left
// edge by dx = 19 leaves 81 and is taken; dx = 20 leaves 80 and is not. Handle 0 returns the frame
// unchanged.
QRect ResizeFrame(QRect f, int handle, QPoint p, int dx, int dy) {
    int x = f.x(), y = f.y(), w = f.width(), h = f.height();
    auto growLeft = [&] {
        if (w - dx > 80) {
            // Size and position change under one test; moving x after a refused width would shift
            // the whole frame.
            w -= dx;
            x = p.x();
        }
    };
    auto growRight = [&] {
        if (w + dx > 80)
            w += dx;
    };
    auto growTop = [&] {
        if (h - dy > 80) {
            h -= dy;
            y = p.y();
        }
    };
    auto growBottom = [&] {
        if (h + dy > 80)
            h += dy;
    };
    switch (handle) {
    case 1:
        growLeft();
        growTop();
        break;
    case 2:
        growTop();
        break;
    case 3:
        growRight();
        growTop();
        break;
    case 4:
        growLeft();
        break;
    case 5:
        growRight();
        break;
    case 6:
        growLeft();
        growBottom();
        break;
    case 7:
        growBottom();
        break;
    case 8:
        growRight();
        growBottom();
        break;
    default:
        break;
    }
    return QRect(x, y, w, h);
}

// Runs opposite to transparency: 0 gives 255, 20 gives 255 - 51 = 204 and 100 gives 0. The
// division drops fractions, so 50 gives 128. Values outside 0 to 100 leave the alpha range.
int VeilAlpha(int transparency) {
    return 255 - (transparency * 255) / 100;
}

QPolygon CurtainArrow(const CurtainRect& c, int index) {
    const int L = c.L, T = c.T, R = c.R, B = c.B;
    const int cx = (L + R) / 2, cy = (T + B) / 2;
    // The corner arrows are the side arrow turned by 45 degrees, so its lengths 30 and 10 become
    // about 21.2 and 7.1 along each axis. The tail's corner (20, 10) turns into (b, 3b), and 3b
    // equals a, which is why two lengths are enough.
    const double a = 30.0 / std::sqrt(2.0), b = 10.0 / std::sqrt(2.0);
    // Cuts the fraction after the edge is added, so the two sides can differ by a pixel: with L =
    // 100, L - a is 78.8 and gives 78, while L + a is 121.2 and gives 121.
    auto t = [](double v) { return static_cast<int>(v); }; // toward zero
    switch (index) {
    case 0:
        return QPolygon({{L - 30, cy},
                         {L, cy + 30},
                         {L, cy + 10},
                         {L + 20, cy + 10},
                         {L + 20, cy - 10},
                         {L, cy - 10},
                         {L, cy - 30}});
    case 1:
        return QPolygon({{R + 30, cy},
                         {R, cy + 30},
                         {R, cy + 10},
                         {R - 20, cy + 10},
                         {R - 20, cy - 10},
                         {R, cy - 10},
                         {R, cy - 30}});
    case 2:
        return QPolygon({{cx, T - 30},
                         {cx - 30, T},
                         {cx - 10, T},
                         {cx - 10, T + 20},
                         {cx + 10, T + 20},
                         {cx + 10, T},
                         {cx + 30, T}});
    case 3:
        return QPolygon({{cx, B + 30},
                         {cx - 30, B},
                         {cx - 10, B},
                         {cx - 10, B - 20},
                         {cx + 10, B - 20},
                         {cx + 10, B},
                         {cx + 30, B}});
    case 4:
        return QPolygon({{t(L - a), t(T - a)},
                         {t(L - a), t(T + a)},
                         {t(L - b), t(T + b)},
                         {t(L + b), t(T + a)},
                         {t(L + a), t(T + b)},
                         {t(L + b), t(T - b)},
                         {t(L + a), t(T - a)}});
    case 5:
        return QPolygon({{t(R + a), t(T - a)},
                         {t(R + a), t(T + a)},
                         {t(R + b), t(T + b)},
                         {t(R - b), t(T + a)},
                         {t(R - a), t(T + b)},
                         {t(R - b), t(T - b)},
                         {t(R - a), t(T - a)}});
    case 6:
        return QPolygon({{t(L - a), t(B + a)},
                         {t(L - a), t(B - a)},
                         {t(L - b), t(B - b)},
                         {t(L + b), t(B - a)},
                         {t(L + a), t(B - b)},
                         {t(L + b), t(B + b)},
                         {t(L + a), t(B + a)}});
    case 7:
        return QPolygon({{t(R + a), t(B + a)},
                         {t(R + a), t(B - a)},
                         {t(R + b), t(B - b)},
                         {t(R - b), t(B - a)},
                         {t(R - a), t(B - b)},
                         {t(R - b), t(B + b)},
                         {t(R - a), t(B + a)}});
    default:
        return {};
    }
}

int CurtainArrowAt(const CurtainRect& c, QPoint p) {
    for (int i = 0; i < 8; ++i) {
        // The shift ties the index to CurtainArrowBit: index 4 gives 16, ARROW_TOP_LEFT. The cases
        // in CurtainArrow and the enum have to keep the same order. Where arrows overlap on a
        // small curtain the lowest index wins, so sides come before corners.
        if (CurtainArrow(c, i).containsPoint(p, Qt::OddEvenFill))
            return 1 << i;
    }
    return 0;
}

CurtainRect DragCurtain(CurtainRect c, int bits, QPoint p) {
    // A corner bit sets two of these flags, so a corner drag moves two edges in one call.
    const bool left = bits & (ARROW_LEFT | ARROW_TOP_LEFT | ARROW_BOTTOM_LEFT);
    const bool right = bits & (ARROW_RIGHT | ARROW_TOP_RIGHT | ARROW_BOTTOM_RIGHT);
    const bool top = bits & (ARROW_TOP | ARROW_TOP_LEFT | ARROW_TOP_RIGHT);
    const bool bottom = bits & (ARROW_BOTTOM | ARROW_BOTTOM_LEFT | ARROW_BOTTOM_RIGHT);
    // The dragged edge stops short and never pushes the opposite one. With R = 300, a pointer at
    // 100 puts L there, while one at 280 leaves L at 260.
    if (left)
        c.L = c.R >= p.x() + kCurtainMinOpening ? p.x() : c.R - kCurtainMinOpening;
    if (right)
        c.R = c.L <= p.x() - kCurtainMinOpening ? p.x() : c.L + kCurtainMinOpening;
    if (top)
        c.T = c.B >= p.y() + kCurtainMinOpening ? p.y() : c.B - kCurtainMinOpening;
    if (bottom)
        c.B = c.T <= p.y() - kCurtainMinOpening ? p.y() : c.T + kCurtainMinOpening;
    return c;
}

CurtainRect FitCurtain(CurtainRect c, QSize from, QSize to) {
    const auto fit = [](int& low, int& high, int oldEnd, int newEnd) {
        // The far edge is settled first, because the limit for low depends on it. Going from 1920
        // to 1280 wide, R = 1920 becomes 1280 and L = 1300 is pulled back to 1240.
        high = high >= oldEnd ? newEnd : std::min(high, newEnd);
        // The inner max keeps the upper bound from falling below 0, since std::clamp requires its
        // bounds in order.
        low = std::clamp(low, 0, std::max(high - kCurtainMinOpening, 0));
    };
    fit(c.L, c.R, from.width(), to.width());
    fit(c.T, c.B, from.height(), to.height());
    return c;
}

QImage KeepTopLeft(const QImage& picture, const QImage& fill) {
    QImage result = fill.copy();
    // The copy below moves four bytes per pixel, so another depth returns the plain copy of fill.
    // A null image has depth 0 and ends here too. Pixels are copied raw without conversion, so
    // both images should share a format.
    if (picture.depth() != 32 || result.depth() != 32)
        return result;
    const int w = std::min(picture.width(), result.width());
    const int h = std::min(picture.height(), result.height());
    for (int y = 0; y < h; ++y)
        std::memcpy(result.scanLine(y), picture.constScanLine(y), w * sizeof(std::uint32_t));
    return result;
}

void DrawGrid(QImage& image) {
    // In client units: a scaled image gets the same lines, thicker in pixels.
    const QSizeF size = image.deviceIndependentSize();
    const int W = qCeil(size.width()), H = qCeil(size.height());
    QPainter painter(&image);
    // Source mode replaces the old pixels, alpha included, instead of blending with them.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(0, 0, W, H, QColor(255, 255, 255));
    const QColor grey = QColor::fromRgb(kGridColor);
    // Lines past the bitmap's edge draw nothing.
    for (int i = 0; i <= H / 50; ++i)
        painter.fillRect(0, 50 * i + 1, W, 1, grey);
    for (int i = 0; i <= W / 50; ++i)
        painter.fillRect(50 * i + 1, 0, 1, H, grey);
}

void RemoveGrid(QImage& image) {
    const int W = image.width(), H = image.height();
    const qreal dpr = image.devicePixelRatio();
    // The loops below read pixels as QRgb, which fits these three formats; another one is
    // converted, and the caller's image then keeps the new format.
    if (image.format() != QImage::Format_ARGB32 &&
        image.format() != QImage::Format_ARGB32_Premultiplied &&
        image.format() != QImage::Format_RGB32)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const auto isGrid = [](QRgb c) { return (c & 0x00FFFFFFu) == (kGridColor & 0x00FFFFFFu); };
    // The pixels of client line 50 i + 1, which a scaled image spreads over several.
    const auto linePixels = [dpr](int i, int limit, int& first, int& end) {
        const int client = 50 * i + 1;
        first = qFloor(client * dpr);
        end = std::min(qCeil((client + 1) * dpr), limit);
    };
    const int clientH = qCeil(H / dpr), clientW = qCeil(W / dpr);
    for (int i = 0; i <= clientH / 50; ++i) {
        int first = 0, end = 0;
        linePixels(i, H, first, end);
        for (int y = first; y < end; ++y) {
            auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < W; ++x) {
                // Ink drawn across a line has another colour and stays; the same grey away from
                // the lines is not looked at.
                if (isGrid(row[x]))
                    row[x] = 0xFFFFFFFFu;
            }
        }
    }
    for (int i = 0; i <= clientW / 50; ++i) {
        int first = 0, end = 0;
        linePixels(i, W, first, end);
        for (int x = first; x < end; ++x) {
            for (int y = 0; y < H; ++y) {
                auto* px = reinterpret_cast<QRgb*>(image.scanLine(y)) + x;
                if (isGrid(*px))
                    *px = 0xFFFFFFFFu;
            }
        }
    }
}

} // namespace pavix::overlay
