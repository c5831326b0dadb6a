#pragma once
// The pictures of the splash, version and about windows, by bitmap id,
// rendered from our SVG artwork at the screen's pixel ratio.
#include <QImage>
#include <QRgb>

#include <functional>

namespace pavix {

// Bitmap ids of the shell's pictures (also their file names in shell.qrc).
enum ShellPictureId : int {
    IDB_ABOUT_LOGO = 393,
    IDB_CANCEL_DOWN = 396,
    IDB_CANCEL_UP = 397,
    IDB_OK_DOWN = 398,
    IDB_OK_UP = 399,
    IDB_VERSION = 400,
    IDB_STRIP_RECORD = 406,
    IDB_SPLASH = 407,
    IDB_STRIP_PEN = 408,
    IDB_STRIP_BOARD = 409,
    IDB_STRIP_CLOCK = 410,
};

// Colour keys: the version picture's red marks what is cut from the window,
// the buttons' green is drawn transparent.
constexpr QRgb kVersionShapeKey = qRgb(255, 0, 0);
constexpr QRgb kButtonKey = qRgb(0, 255, 0);

// Picture id at its own size scaled by dpr (the image carries dpr); a null
// image for an unknown id.
QImage LoadShellPicture(int id, qreal dpr = 1.0);

// Lets a window take its pictures from elsewhere (tests draw their own).
using ShellPictureLoader = std::function<QImage(int id, qreal dpr)>;

} // namespace pavix
