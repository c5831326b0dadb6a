#pragma once
// Where the tool bar's buttons go on a given work area. The bar keeps its
// designed strip where the strip fits below the top offset; where it does
// not, the strip shrinks uniformly, and when that would make the buttons too
// small to hit it folds into two columns (shrunk as much as still needed).
#include <QRect>
#include <QSize>

#include <vector>

namespace pavix::overlay {

struct ToolBarSlot {
    int id;     // command id, or the static picture's control id
    QRect rect; // in the bar's client coordinates
};

struct ToolBarLayout {
    qreal scale = 1.0;
    int columns = 1;
    QSize size;                     // the bar's client size
    QRect frame;                    // the bar on the screen
    std::vector<ToolBarSlot> items; // top to bottom, then the second column
    QRect Slot(int id) const;
};

// The designed strip and its pieces, in unscaled pixels.
inline constexpr int kToolBarWidth = 54;
inline constexpr int kToolBarHeight = 738;
inline constexpr int kToolBarHeader = 44; // grip above the first button
inline constexpr int kToolBarFooter = 20; // grip below the last button
inline constexpr int kToolBarPitch = 52;  // one button and the gap below it
inline constexpr int kToolBarTopOffset = 26;
inline constexpr int kToolBarFoldRows = 7;
// Below this scale a single column folds (buttons under 30 pixels).
inline constexpr qreal kToolBarFoldBelow = 0.6;

// buttons: the command ids shown, top to bottom; picture: the static
// picture's id when it follows them (it stands 2 pixels higher and is 52
// tall), else 0. The bar's right edge is on the work area's right edge, its
// top kToolBarTopOffset below the work area's top. An empty work area gives
// the designed strip. The strip is as tall as its items need (thirteen make
// the designed 738 pixels).
ToolBarLayout LayOutToolBar(const QRect& workArea, const std::vector<int>& buttons, int picture);

} // namespace pavix::overlay
