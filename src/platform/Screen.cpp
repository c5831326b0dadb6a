/*
 * Answers questions about screens and converts between pixels and a 0 to 65535 range across the
 * desktop. The pen screen is looked up by its stored name on each call, so plugging or unplugging
 * a screen needs no update here. When the name is empty or not found, the primary screen stands
 * in. Without a QGuiApplication, queries return null or empty results.
 */
#include "platform/Screen.h"

#include <QGuiApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QScreen>

#include <algorithm>

namespace pavix {
namespace {

// Set and read on the UI thread in the program; locked because the
// pointer set-up may read it from tests' worker threads.
QMutex g_nameLock;
// Empty means no choice was made, so the primary screen is used.
QString g_penScreenName;

bool HaveGui() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

QScreen* ScreenNamed(const QString& name) {
    if (name.isEmpty() || !HaveGui())
        return nullptr;
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen->name() == name)
            return screen;
    }
    return nullptr;
}

int UnitsAlong(int offset, int extent) {
    if (extent <= 0)
        return 0;
    // Widened because the product passes 32 bits from pixel 32768 on. For extent 1920, pixel 1
    // gives 98304 / 1920 = 51, and PixelAlong turns 51 back into 1.
    const long long clamped = std::clamp(offset, 0, extent - 1);
    // Centre of the pixel's span of units, so the way back lands on it.
    return static_cast<int>((clamped * 65536 + 32768) / extent);
}

int PixelAlong(int units, int extent) {
    if (extent <= 0)
        return 0;
    // Dividing by 65536 rather than 65535 keeps the top value inside: 65535 over 1920 pixels gives
    // 1919, not 1920.
    const long long clamped = std::clamp(units, 0, 65535);
    return static_cast<int>(clamped * extent / 65536);
}

} // namespace

QRect WorkArea() {
    const QScreen* screen = HaveGui() ? QGuiApplication::primaryScreen() : nullptr;
    return screen ? screen->availableGeometry() : QRect();
}

QSize PrimaryScreenSize() {
    const QScreen* screen = HaveGui() ? QGuiApplication::primaryScreen() : nullptr;
    return screen ? screen->size() : QSize();
}

void SetPenScreenName(const QString& name) {
    QMutexLocker lock(&g_nameLock);
    g_penScreenName = name;
}

QString PenScreenName() {
    QMutexLocker lock(&g_nameLock);
    return g_penScreenName;
}

QScreen* PenScreen() {
    // PenScreenName returns a copy and releases the lock before the screens are searched.
    if (QScreen* chosen = ScreenNamed(PenScreenName()))
        return chosen;
    return HaveGui() ? QGuiApplication::primaryScreen() : nullptr;
}

bool PenScreenMissing() {
    const QString name = PenScreenName();
    // True just for a chosen name that is not found; having chosen none does not count as missing.
    return !name.isEmpty() && !ScreenNamed(name);
}

QRect PenScreenGeometry() {
    const QScreen* screen = PenScreen();
    return screen ? screen->geometry() : QRect();
}

QRect PenWorkArea() {
    const QScreen* screen = PenScreen();
    return screen ? screen->availableGeometry() : QRect();
}

QSize PenScreenSize() {
    const QScreen* screen = PenScreen();
    return screen ? screen->size() : QSize();
}

QRect DesktopGeometry() {
    // Starts empty, and uniting with an empty rectangle gives the other one, so the first screen
    // sets the bounds.
    QRect all;
    if (HaveGui()) {
        for (const QScreen* screen : QGuiApplication::screens())
            all = all.united(screen->geometry());
    }
    return all;
}

QStringList ScreenNames() {
    QStringList names;
    if (HaveGui()) {
        for (const QScreen* screen : QGuiApplication::screens())
            names << screen->name();
    }
    return names;
}

QPoint ScreenPixelToDesktopUnits(QPoint pixel, const QRect& screen, const QRect& desktop) {
    // Subtracting the desktop's corner matters when a screen lies left of or above the origin,
    // making it negative. On a 3840 wide desktop from 0, pixel 0 of a screen at x 1920 becomes
    // 32776.
    const QPoint at = screen.topLeft() + pixel - desktop.topLeft();
    return {UnitsAlong(at.x(), desktop.width()), UnitsAlong(at.y(), desktop.height())};
}

QPoint DesktopUnitsToPixel(QPoint units, const QRect& desktop) {
    return desktop.topLeft() +
           QPoint(PixelAlong(units.x(), desktop.width()), PixelAlong(units.y(), desktop.height()));
}

PenScreenEvent PenScreenTransition(bool wasMissing, bool isMissing) {
    // Reports changes alone, so repeated checks in the same state give None.
    if (wasMissing == isMissing)
        return PenScreenEvent::None;
    return isMissing ? PenScreenEvent::Lost : PenScreenEvent::Returned;
}

PenScreenSignals& PenScreenNotifier() {
    // Built on the first call and shared by all callers afterwards.
    static PenScreenSignals notifier;
    return notifier;
}

} // namespace pavix
