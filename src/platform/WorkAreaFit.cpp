/*
 * Works out how far a window must shrink and where it may stand on a screen. FitScale deals with
 * size alone, KeepInside with position alone. An empty area from WorkAreaAround makes KeepInside
 * return the frame unmoved.
 */
#include "platform/WorkAreaFit.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <limits>

namespace pavix {

qreal FitScale(const QSizeF& natural, const QSizeF& room) {
    if (natural.isEmpty() || room.isEmpty())
        return 1.0;
    // A 1000x500 window in 800x600 has ratios 0.8 and 1.2, so it gets 0.8.
    return std::min({1.0, room.width() / natural.width(), room.height() / natural.height()});
}

QRect KeepInside(const QRect& frame, const QRect& area) {
    if (area.isEmpty())
        return frame;
    QRect out = frame;
    const auto along = [](int start, int extent, int areaStart, int areaExtent) {
        // This also keeps std::clamp's upper bound above its lower one. For an extent of 300 in
        // 0..1920, a start of 1800 becomes 1620.
        if (extent >= areaExtent)
            return areaStart;
        return std::clamp(start, areaStart, areaStart + areaExtent - extent);
    };
    out.moveTo(along(frame.x(), frame.width(), area.x(), area.width()),
               along(frame.y(), frame.height(), area.y(), area.height()));
    return out;
}

QRect WorkAreaAround(const QRect& frame) {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return {};
    const QPoint middle = frame.center();
    if (const QScreen* screen = QGuiApplication::screenAt(middle))
        return screen->availableGeometry();
    // Off every screen: the one whose work area is nearest the window's middle.
    QRect best;
    long long bestDistance = std::numeric_limits<long long>::max();
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect area = screen->availableGeometry();
        const QPoint nearest(std::clamp(middle.x(), area.left(), area.right()),
                             std::clamp(middle.y(), area.top(), area.bottom()));
        const QPoint d = middle - nearest;
        // Squared in 64 bits, since an offset of 50000 gives 2500000000, past a 32-bit int.
        const long long distance = 1LL * d.x() * d.x() + 1LL * d.y() * d.y();
        if (distance < bestDistance) {
            bestDistance = distance;
            best = area;
        }
    }
    return best;
}

} // namespace pavix
