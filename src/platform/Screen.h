#pragma once
// Facts about the screens: the primary screen, and the screen the pen works
// on (chosen by name, the primary when none is chosen or the chosen one is
// gone), with the arithmetic that puts a pixel of one screen into the whole
// desktop.
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

class QScreen;

namespace pavix {

QRect WorkArea();          // the primary screen's available geometry
QSize PrimaryScreenSize(); // in pixels

// The pen's screen. An empty name means the primary screen.
void SetPenScreenName(const QString& name);
QString PenScreenName();
// The chosen screen when it is present, else the primary (null without screens).
QScreen* PenScreen();
// True while a chosen screen is missing and the primary stands in for it.
bool PenScreenMissing();
QRect PenScreenGeometry();
QRect PenWorkArea();
QSize PenScreenSize();
// The bounding rectangle of every screen: the desktop the injector spans.
QRect DesktopGeometry();
// The names of the present screens, in Qt's order.
QStringList ScreenNames();

// A pixel of a screen (relative to its top-left) in absolute units 0..65535
// spanning the desktop. Rounded so that DesktopUnitsToPixel gives the same
// pixel back for desktops up to 32768 pixels across.
QPoint ScreenPixelToDesktopUnits(QPoint pixel, const QRect& screen, const QRect& desktop);
// Absolute units spanning the desktop to a desktop pixel.
QPoint DesktopUnitsToPixel(QPoint units, const QRect& desktop);

// What a change in the present screens means for the chosen one.
enum class PenScreenEvent { None, Lost, Returned };
// Given whether the chosen screen was missing before and is now. Choosing no
// screen is never missing.
PenScreenEvent PenScreenTransition(bool wasMissing, bool isMissing);

// Tells the overlay and the controller that the pen's screen has changed
// (another choice, a screen gone or back, or a new geometry).
class PenScreenSignals : public QObject {
    Q_OBJECT
  signals:
    void changed();
};
PenScreenSignals& PenScreenNotifier();

} // namespace pavix
