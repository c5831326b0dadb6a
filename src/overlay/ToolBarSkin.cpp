/*
 * Draws a strip's skin from one SVG and paints it behind picture buttons that report clicks by
 * command id. The artwork is cut into head and foot so that one picture serves shorter and folded
 * strips. The cache keeps the result, and PaintStrip draws it unscaled at the origin, so the skin
 * has to be fetched for the strip's current size.
 */
#include "overlay/ToolBarSkin.h"

#include "overlay/ToolBarLayout.h"
#include "widgets/CPictureButton.h"

#include <QKeyEvent>
#include <QPainter>
#include <QSvgRenderer>

namespace pavix::overlay {

QImage DrawToolBarSkin(QSvgRenderer& art, QSize size, int columns, qreal scale, qreal dpr) {
    QImage image((QSizeF(size) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(scale, scale);
    const QRectF whole(0, 0, kToolBarWidth, kToolBarHeight);
    // In unscaled pixels, since the painter is already scaled. Seven rows at scale 1 make 44 + 7 *
    // 52 + 20 = 428, so the body ends at 408.
    const qreal body = size.height() / scale - kToolBarFooter;
    for (int c = 0; c < columns; ++c) {
        const qreal x = c * kToolBarWidth;
        p.save();
        p.setClipRect(QRectF(x, 0, kToolBarWidth, body));
        art.render(&p, whole.translated(x, 0));
        p.restore();
        p.save();
        p.setClipRect(QRectF(x, body, kToolBarWidth, kToolBarFooter));
        // Moves the artwork up so that its last 20 pixels land under the body: for a body of 408
        // the shift is 408 - 718 = -310.
        art.render(&p, whole.translated(x, body - (kToolBarHeight - kToolBarFooter)));
        p.restore();
    }
    return image;
}

} // namespace pavix::overlay

namespace pavix::overlay {

const QPixmap& ToolBarSkinCache::Get(QSize size, const ToolBarLayout& layout, qreal dpr) {
    if (m_dpr == dpr && m_size == size && m_nColumns == layout.columns)
        return m_skin;
    // The key is stored before drawing, so missing artwork is remembered as a null pixmap and not
    // looked for again at each paint.
    m_dpr = dpr;
    m_size = size;
    m_nColumns = layout.columns;
    m_skin = QPixmap();
    QSvgRenderer art(QStringLiteral(":/pictures/%1.svg").arg(kToolBarSkinId));
    if (art.isValid())
        m_skin = QPixmap::fromImage(DrawToolBarSkin(art, size, layout.columns, layout.scale, dpr));
    return m_skin;
}

bool IsCloseKey(const QKeyEvent& event) {
    const int key = event.key();
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape ||
           (key == Qt::Key_F4 && (event.modifiers() & Qt::AltModifier));
}

} // namespace pavix::overlay

namespace pavix::overlay {

std::map<int, CPictureButton*> MakeStripButtons(QWidget* parent,
                                                std::span<const StripButtonSpec> specs,
                                                const std::function<void(int)>& onClick) {
    std::map<int, CPictureButton*> buttons;
    for (const StripButtonSpec& spec : specs) {
        auto* button = new CPictureButton(parent);
        button->SetPictures(spec.normal, spec.hover);
        button->SetTooltipId(spec.tooltip);
        // The handler keeps its own copy of the id, because spec refers to the caller's array,
        // which may be gone by the time of a click.
        const int id = spec.id;
        QObject::connect(button, &CPictureButton::clicked, parent, [onClick, id] { onClick(id); });
        buttons[id] = button;
    }
    return buttons;
}

void PaintStrip(QWidget& strip, const QPixmap& skin) {
    QPainter p(&strip);
    if (skin.isNull())
        p.fillRect(strip.rect(), strip.palette().window());
    else
        p.drawPixmap(0, 0, skin);
}

} // namespace pavix::overlay
