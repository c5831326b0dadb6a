#pragma once
// A button drawn from two pictures, one while the mouse is over it and one
// otherwise. Pure green (0, 255, 0) in a picture is see-through, so the
// button shows its parent's background there.
#include <QAbstractButton>
#include <QImage>
#include <QPixmap>

namespace pavix {

// The key colour of every picture-button picture.
constexpr QRgb kPictureKey = 0xFF00FF00u;

// Picture id from the program's artwork (":/pictures/<id>.svg"), rendered at
// the given device pixel ratio; parts the artwork leaves empty come out as
// the key colour. Null when there is no such picture.
QImage LoadPicture(int id, qreal devicePixelRatio = 1.0);
// The same picture drawn at size (device-independent pixels) instead of the
// artwork's own, so that a shrunken window still gets sharp artwork.
QImage LoadPicture(int id, qreal devicePixelRatio, QSize size);
// The artwork's own size; empty when there is no such picture.
QSize PictureSize(int id);

// A copy of image in which every pure-green pixel is fully transparent.
QImage KeyOutGreen(const QImage& image);

class CPictureButton : public QAbstractButton {
    Q_OBJECT
  public:
    explicit CPictureButton(QWidget* parent = nullptr);

    // Pictures by artwork id; drawn again whenever the screen's pixel ratio changes.
    void SetPictures(int normalId, int hoverId);
    // Pictures made by the caller (ids become 0).
    void SetPixmaps(const QPixmap& normal, const QPixmap& hover);
    // Tooltip from the string table; an unknown id leaves it empty.
    void SetTooltipId(unsigned id);

    int NormalId() const { return m_nNormalId; }
    int HoverId() const { return m_nHoverId; }
    unsigned TooltipId() const { return m_nTooltipId; }
    bool IsHover() const { return m_bHover; }
    // The picture the button draws now (hover or normal), keyed.
    QPixmap CurrentPixmap();

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    // Drops what was drawn, so the next paint draws it again.
    void Forget();
    // The normal picture's own size, read from the artwork once.
    QSize NaturalSize() const;
    // The size the pictures are drawn at: the button's once it was given
    // one, else the artwork's.
    QSize DrawSize() const;

    int m_nNormalId = 0;
    int m_nHoverId = 0;
    unsigned m_nTooltipId = 0;
    bool m_bHover = false;
    qreal m_loadedDpr = 0; // 0: nothing drawn from ids yet
    QSize m_loadedSize;
    bool m_bNormalLoaded = false;
    bool m_bHoverLoaded = false;
    mutable bool m_bNaturalSizeKnown = false;
    mutable QSize m_naturalSize;
    QPixmap m_normal, m_hover;
};

} // namespace pavix
