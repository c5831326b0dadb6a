/*
 * Computes the place and scale of a tool strip at the right edge of a work area. It tries one
 * column, folds into two when that lets the strip be drawn larger, then places the items and the
 * frame. Item rectangles are relative to the strip, while the frame shares the work area's
 * coordinates.
 */
#include "overlay/ToolBarLayout.h"

#include "platform/WorkAreaFit.h"

#include <cmath>

namespace pavix::overlay {

namespace {

constexpr int kButtonX = 3;
constexpr int kButtonSize = 50;
constexpr int kPictureHeight = 52;
constexpr qreal kSmallestScale = 0.05;

// Rounds to the nearest pixel, where a plain cast would cut: 3 at scale 0.5 gives 2.
int Scaled(int v, qreal s) {
    return int(std::lround(v * s));
}

QRect ScaledRect(int x, int y, int w, int h, qreal s) {
    return {Scaled(x, s), Scaled(y, s), Scaled(w, s), Scaled(h, s)};
}

} // namespace

// An id that is not on the strip gives a null rectangle.
QRect ToolBarLayout::Slot(int id) const {
    for (const ToolBarSlot& slot : items)
        if (slot.id == id)
            return slot.rect;
    return {};
}

ToolBarLayout LayOutToolBar(const QRect& workArea, const std::vector<int>& buttons, int picture) {
    ToolBarLayout layout;
    // The strip starts kToolBarTopOffset below the top, so that height is not available to it.
    const QSizeF room(workArea.width(), workArea.height() - kToolBarTopOffset);
    const int count = int(buttons.size()) + (picture ? 1 : 0);
    const int foldedRows = std::min(count, kToolBarFoldRows);
    // The tool bar's thirteen items make the designed 738-pixel strip; a
    // shorter strip (the board strip) keeps its head, pitch and foot.
    const QSizeF single(kToolBarWidth, kToolBarHeader + count * kToolBarPitch - 2 + kToolBarFooter);
    const QSizeF folded(2 * kToolBarWidth,
                        kToolBarHeader + foldedRows * kToolBarPitch - 2 + kToolBarFooter);

    QSizeF natural = single;
    qreal scale = workArea.isEmpty() ? 1.0 : FitScale(single, room);
    if (scale < kToolBarFoldBelow) {
        const qreal foldedScale = FitScale(folded, room);
        // Folding has to gain size: where width is the limit, two columns may fit no better and
        // one is kept.
        if (foldedScale > scale) {
            natural = folded;
            scale = foldedScale;
            layout.columns = 2;
        }
    }
    scale = std::max(scale, kSmallestScale);
    layout.scale = scale;
    layout.size = QSize(Scaled(int(natural.width()), scale), Scaled(int(natural.height()), scale));

    // Without items rows can be 0, but then the loop that divides by it does not run.
    const int rows = layout.columns == 1 ? count : kToolBarFoldRows;
    for (int k = 0; k < count; ++k) {
        const int column = k / rows, row = k % rows;
        const int x = kButtonX + column * kToolBarWidth;
        const int y = kToolBarHeader + row * kToolBarPitch;
        if (k < int(buttons.size()))
            layout.items.push_back(
                {buttons[size_t(k)], ScaledRect(x, y, kButtonSize, kButtonSize, scale)});
        else
            layout.items.push_back(
                {picture, ScaledRect(x, y - 2, kButtonSize, kPictureHeight, scale)});
    }

    // One past the last pixel, which QRect::right() would not give, so the frame ends flush with
    // the work area.
    const int right = workArea.isEmpty() ? 0 : workArea.x() + workArea.width();
    const int top = workArea.isEmpty() ? 0 : workArea.y();
    layout.frame = QRect(right - layout.size.width(), top + kToolBarTopOffset, layout.size.width(),
                         layout.size.height());
    return layout;
}

} // namespace pavix::overlay
