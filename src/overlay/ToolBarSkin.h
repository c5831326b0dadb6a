#pragma once
// The tool bar's look, shared by the tool bar and the board strip beside it:
// the skin drawn at the strip's size, the strip's picture buttons, its
// painting and the keys a strip swallows.
#include "overlay/ToolBarLayout.h"

#include <QImage>
#include <QPixmap>
#include <QSize>

#include <functional>
#include <map>
#include <span>

class QKeyEvent;
class QSvgRenderer;
class QWidget;

namespace pavix {
class CPictureButton;
}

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

// One picture button of a strip: its command id, pictures and tooltip.
struct StripButtonSpec {
    int id;
    int hover;
    int normal;
    unsigned tooltip;
};

// The buttons on parent, by command id; a click calls onClick with the id.
std::map<int, CPictureButton*> MakeStripButtons(QWidget* parent,
                                                std::span<const StripButtonSpec> specs,
                                                const std::function<void(int)>& onClick);

// Paints the strip's skin over all of it, or the plain background without one.
void PaintStrip(QWidget& strip, const QPixmap& skin);

// Enter, Escape and Alt+F4: the keys that would close a dialog; strips take
// them and do nothing.
bool IsCloseKey(const QKeyEvent& event);

} // namespace pavix::overlay
