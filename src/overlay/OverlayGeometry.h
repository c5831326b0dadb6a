#pragma once
// Geometry of the overlay's tools: clamping, frame handles and resizing, the
// curtain's arrows, the veil and the whiteboard grid.
#include <QImage>
#include <QPoint>
#include <QPolygon>
#include <QRect>

#include <vector>

namespace pavix::overlay {

// What the overlay covers on a screen: its work area, or the whole screen
// while a fullscreen window lies on it (one whose middle is on the screen),
// for that window hides the desktop's panels and must be covered all over.
QRect CoverArea(const QRect& workArea, const QRect& screen, const std::vector<QRect>& fullscreen);

// Moves (left, top, width, height) into a W x H overlay without resizing it;
// a rectangle larger than the overlay ends with a negative left or top.
QRect ClampToOverlay(QRect r, int W, int H);

// Which of the eight frame handles (1..8, 0 none) a click at p grabs on a
// frame at (x, y, w, h).
int FrameHandleAt(const QRect& frame, QPoint p);

// Whether p lies in the 20-pixel grip band around a frame's edge; the band
// of an ellipse frame lies between the grown and shrunk ellipses.
bool InGripBand(const QRect& frame, QPoint p, bool ellipse);

// Resizes a frame dragged by handle with the pointer now at p after moving
// by (dx, dy); sizes of 80 or less are refused.
QRect ResizeFrame(QRect frame, int handle, QPoint p, int dx, int dy);

// The veil's alpha for a transparency in percent.
int VeilAlpha(int transparency);

// The curtain: edges left, top, right, bottom.
struct CurtainRect {
    int L = 0, T = 0, R = 0, B = 0;
    bool operator==(const CurtainRect&) const = default;
};

enum CurtainArrowBit : int {
    ARROW_LEFT = 1,
    ARROW_RIGHT = 2,
    ARROW_TOP = 4,
    ARROW_BOTTOM = 8,
    ARROW_TOP_LEFT = 16,
    ARROW_TOP_RIGHT = 32,
    ARROW_BOTTOM_LEFT = 64,
    ARROW_BOTTOM_RIGHT = 128,
};

// Arrow index 0..7 in the order of the bits above.
QPolygon CurtainArrow(const CurtainRect& c, int index);
// The bit of the first arrow containing p, or 0.
int CurtainArrowAt(const CurtainRect& c, QPoint p);
// Moves the edges named by the arrow bits to the pointer, keeping the
// rectangle at least 40 pixels wide and high.
CurtainRect DragCurtain(CurtainRect c, int bits, QPoint p);
// The curtain on an overlay that changed from one size to another: an edge
// on the old far side stays on the far side, the others stay where they are
// as far as the new size allows, and the opening stays 40 pixels or more.
CurtainRect FitCurtain(CurtainRect c, QSize from, QSize to);

// A copy of fill with picture's pixels where the two overlap at the top left:
// a picture carried over to a new size. Both 32 bits per pixel.
QImage KeepTopLeft(const QImage& picture, const QImage& fill);

// Whiteboard: white with grey 144 lines at 50 i + 1.
constexpr QRgb kGridColor = 0xFF909090u;
void DrawGrid(QImage& image);
// Turns grid-coloured pixels on the grid lines back to white.
void RemoveGrid(QImage& image);

} // namespace pavix::overlay
