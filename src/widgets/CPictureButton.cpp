#include "widgets/CPictureButton.h"

#include "platform/StringTable.h"

#include <QFile>
#include <QPaintEvent>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>

namespace pavix {

namespace {

QString PicturePath(int id) {
    return QStringLiteral(":/pictures/%1.svg").arg(id);
}

} // namespace

QSize PictureSize(int id) {
    const QString path = PicturePath(id);
    if (!id || !QFile::exists(path))
        return {};
    return QSvgRenderer(path).defaultSize();
}

QImage LoadPicture(int id, qreal devicePixelRatio) {
    return LoadPicture(id, devicePixelRatio, QSize());
}

QImage LoadPicture(int id, qreal devicePixelRatio, QSize size) {
    const QString path = PicturePath(id);
    if (!QFile::exists(path))
        return {};
    QSvgRenderer renderer(path);
    if (!renderer.isValid())
        return {};
    const qreal dpr = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    const QSize logical = size.isEmpty() ? renderer.defaultSize() : size;
    const QSize pixels(int(std::lround(logical.width() * dpr)),
                       int(std::lround(logical.height() * dpr)));
    QImage art(pixels, QImage::Format_ARGB32);
    art.fill(Qt::transparent);
    {
        QPainter p(&art);
        p.setRenderHint(QPainter::Antialiasing);
        renderer.render(&p, QRectF(QPointF(0, 0), QSizeF(pixels)));
    }
    // Empty parts become the key, as in a keyed bitmap; soft edges keep their alpha.
    for (int y = 0; y < art.height(); ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(art.scanLine(y));
        for (int x = 0; x < art.width(); ++x) {
            if (qAlpha(line[x]) == 0)
                line[x] = kPictureKey;
        }
    }
    art.setDevicePixelRatio(dpr);
    return art;
}

QImage KeyOutGreen(const QImage& image) {
    if (image.isNull())
        return {};
    // Gives a copy to write to, in a format whose colours are not multiplied by alpha, so the key
    // can be compared exactly.
    QImage out = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            // Alpha is left out of the comparison: half-transparent pure green is cleared as well,
            // while a green of 254 stays.
            if ((line[x] & 0x00FFFFFFu) == (kPictureKey & 0x00FFFFFFu))
                line[x] = 0;
        }
    }
    out.setDevicePixelRatio(image.devicePixelRatio());
    return out;
}

CPictureButton::CPictureButton(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
}

void CPictureButton::SetPictures(int normalId, int hoverId) {
    m_nNormalId = normalId;
    m_nHoverId = hoverId;
    // Drawn when first painted, at the size the button has by then: a bar
    // of buttons costs nothing before it is on screen, and a hover picture
    // nothing until the mouse comes.
    m_bNaturalSizeKnown = false;
    Forget();
    update();
}

void CPictureButton::SetPixmaps(const QPixmap& normal, const QPixmap& hover) {
    m_nNormalId = m_nHoverId = 0;
    Forget();
    m_normal = normal.isNull() ? QPixmap() : QPixmap::fromImage(KeyOutGreen(normal.toImage()));
    m_hover = hover.isNull() ? QPixmap() : QPixmap::fromImage(KeyOutGreen(hover.toImage()));
    update();
}

void CPictureButton::SetTooltipId(unsigned id) {
    m_nTooltipId = id;
    setToolTip(LoadString(id));
}

void CPictureButton::Forget() {
    m_loadedDpr = 0;
    m_loadedSize = QSize();
    m_bNormalLoaded = m_bHoverLoaded = false;
    m_normal = m_hover = QPixmap();
}

QSize CPictureButton::NaturalSize() const {
    if (!m_bNaturalSizeKnown) {
        m_naturalSize = PictureSize(m_nNormalId);
        m_bNaturalSizeKnown = true;
    }
    return m_naturalSize;
}

QSize CPictureButton::DrawSize() const {
    return testAttribute(Qt::WA_Resized) ? size() : NaturalSize();
}

QPixmap CPictureButton::CurrentPixmap() {
    if (!m_nNormalId && !m_nHoverId)
        return m_bHover ? m_hover : m_normal;
    // Moving to a screen of another pixel ratio, or a new size, draws the artwork afresh.
    const qreal dpr = devicePixelRatioF();
    const QSize size = DrawSize();
    if (m_loadedDpr != dpr || m_loadedSize != size) {
        Forget();
        m_loadedDpr = dpr;
        m_loadedSize = size;
    }
    const auto load = [dpr, size](int id) {
        return id ? QPixmap::fromImage(KeyOutGreen(LoadPicture(id, dpr, size))) : QPixmap();
    };
    const bool hover = m_bHover && m_nHoverId != m_nNormalId;
    if (hover && !m_bHoverLoaded) {
        m_hover = load(m_nHoverId);
        m_bHoverLoaded = true;
    } else if (!hover && !m_bNormalLoaded) {
        m_normal = load(m_nNormalId);
        m_bNormalLoaded = true;
    }
    return hover ? m_hover : m_normal;
}

QSize CPictureButton::sizeHint() const {
    if (m_nNormalId && !NaturalSize().isEmpty())
        return NaturalSize();
    const QPixmap& pm = m_normal;
    if (pm.isNull())
        return {50, 50};
    return (QSizeF(pm.size()) / pm.devicePixelRatio()).toSize();
}

void CPictureButton::resizeEvent(QResizeEvent* event) {
    QAbstractButton::resizeEvent(event);
    update(); // the next paint draws the artwork at the new size
}

void CPictureButton::paintEvent(QPaintEvent*) {
    const QPixmap pm = CurrentPixmap();
    if (pm.isNull())
        return; // a missing picture leaves the button blank
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // A button with nothing to do shows faded, over its parent's background.
    if (!isEnabled())
        p.setOpacity(0.35);
    p.drawPixmap(rect(), pm);
}

void CPictureButton::enterEvent(QEnterEvent* event) {
    m_bHover = true;
    update();
    QAbstractButton::enterEvent(event);
}

void CPictureButton::leaveEvent(QEvent* event) {
    m_bHover = false;
    update();
    QAbstractButton::leaveEvent(event);
}

} // namespace pavix
