#pragma once
// The tool bar's look, shared by the tool bar and the board strip beside it:
// the skin drawn at the strip's size, and the keys a strip swallows.
#include "overlay/ToolBarLayout.h"

#include <QImage>
#include <QPixmap>
#include <QSize>

class QKeyEvent;
class QSvgRenderer;

namespace pavix::overlay {

// The skin's bitmap id (54 x 738).
inline constexpr int kToolBarSkinId = 343;

// The strip at size (device pixels at dpr). Each column is the strip's head
// with as many button rows as the column holds, then its foot.
QImage DrawToolBarSkin(QSvgRenderer& art, QSize size, int columns, qreal scale, qreal dpr);

// The skin as last drawn, drawn again only when the size, columns or pixel
// ratio change. Null when the artwork is missing.
class ToolBarSkinCache {
  public:
    const QPixmap& Get(QSize size, const ToolBarLayout& layout, qreal dpr);

  private:
    QPixmap m_skin;
    QSize m_size;
    int m_nColumns = 0;
    qreal m_dpr = 0;
};

// Enter, Escape and Alt+F4: the keys that would close a dialog; strips take
// them and do nothing.
bool IsCloseKey(const QKeyEvent& event);

} // namespace pavix::overlay
