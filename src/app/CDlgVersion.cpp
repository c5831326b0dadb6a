/*
 * Shows a window in the shape of its picture and asks for OK or Cancel with picture buttons. The
 * constructor gets all pictures through one loader, cuts the mask along the key colour and centres
 * the window in the work area; after that the dialog only paints and turns clicks or the Return
 * key into accept or reject. Missing pictures do not stop it: the window takes a fallback size
 * without a mask, and a button without a picture draws nothing but still takes clicks.
 */
#include "app/CDlgVersion.h"

#include "platform/Screen.h"
#include "platform/StringTable.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QPainter>

namespace pavix {
namespace {

constexpr QSize kFallbackSize(410, 270); // keeps the buttons reachable without the picture
constexpr QSize kButtonSize(70, 29);

// A button drawn from two pictures (up and pressed); the green key is see-through.
class CVersionButton : public QAbstractButton {
  public:
    CVersionButton(const QImage& up, const QImage& down, QWidget* parent)
        : QAbstractButton(parent), m_up(Keyed(up)), m_down(Keyed(down)) {
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        // A missing pressed picture falls back to the up one, so the button does not vanish while
        // held down.
        const QImage& picture = isDown() && !m_down.isNull() ? m_down : m_up;
        if (picture.isNull())
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(rect(), picture);
    }

  private:
    // Makes each pixel of exactly the key colour fully transparent, whatever its alpha was. Near
    // matches stay visible, so a picture needs hard edges against the key. ARGB32 keeps the colour
    // bits unmultiplied, which the comparison relies on.
    static QImage Keyed(const QImage& picture) {
        if (picture.isNull())
            return {};
        QImage out = picture.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < out.height(); ++y) {
            QRgb* line = reinterpret_cast<QRgb*>(out.scanLine(y));
            for (int x = 0; x < out.width(); ++x) {
                if ((line[x] & 0xFFFFFF) == (kButtonKey & 0xFFFFFF))
                    line[x] = 0;
            }
        }
        return out;
    }

    QImage m_up;
    QImage m_down;
};

} // namespace

QRegion CDlgVersion::ShapeFromPicture(const QImage& picture) {
    if (picture.isNull())
        return {};
    // Row by row, the runs of pixels that are not the key make the shape.
    const QImage solid = picture.convertToFormat(QImage::Format_RGB32);
    const QRgb key = kVersionShapeKey & 0xFFFFFF;
    QRegion shape;
    for (int y = 0; y < solid.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(solid.constScanLine(y));
        QRegion row;
        for (int x = 0; x < solid.width();) {
            if ((line[x] & 0xFFFFFF) == key) {
                ++x;
                continue;
            }
            // In a row 10 pixels wide where only pixels 3 to 6 differ from the key, the run starts
            // at 3, ends with x at 7 and adds a rectangle 4 wide.
            const int start = x;
            while (x < solid.width() && (line[x] & 0xFFFFFF) != key)
                ++x;
            row += QRect(start, y, x - start, 1);
        }
        shape += row;
    }
    return shape;
}

CDlgVersion::CDlgVersion(QWidget* parent, ShellPictureLoader loader)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint),
      m_fnLoader(loader ? std::move(loader) : ShellPictureLoader(LoadShellPicture)) {
    setWindowTitle(LoadString(IDS_VERSION_TITLE));
    const qreal ratio = qMax(1, qRound(devicePixelRatioF()));
    m_picture = m_fnLoader(IDB_VERSION, ratio);

    // The shape is cut in window coordinates, so it comes from a 1:1 rendering.
    const QImage shapePicture = ratio == 1.0 ? m_picture : m_fnLoader(IDB_VERSION, 1.0);
    const QSize size = shapePicture.isNull() ? kFallbackSize : shapePicture.size();
    setFixedSize(size);
    if (!shapePicture.isNull())
        setMask(ShapeFromPicture(shapePicture));
    QRect frame(QPoint(0, 0), size);
    frame.moveCenter(WorkArea().center());
    move(frame.topLeft());

    m_pOk = new CVersionButton(m_fnLoader(IDB_OK_UP, ratio), m_fnLoader(IDB_OK_DOWN, ratio), this);
    m_pOk->setGeometry(QRect(QPoint(91, 217), kButtonSize));
    // CVersionButton does not paint this text; it gives the button a name for accessibility tools.
    m_pOk->setText(QStringLiteral("OK"));
    m_pCancel = new CVersionButton(m_fnLoader(IDB_CANCEL_UP, ratio),
                                   m_fnLoader(IDB_CANCEL_DOWN, ratio), this);
    m_pCancel->setGeometry(QRect(QPoint(249, 217), kButtonSize));
    m_pCancel->setText(QStringLiteral("Cancel"));
    connect(m_pOk, &QAbstractButton::clicked, this, &QDialog::accept);
    connect(m_pCancel, &QAbstractButton::clicked, this, &QDialog::reject);
    // With the focus here from the start, Return accepts unless the user has moved to Cancel.
    m_pOk->setFocus();
}

void CDlgVersion::paintEvent(QPaintEvent*) {
    if (m_picture.isNull())
        return;
    QPainter p(this);
    // No target size is given, so the picture's own pixel ratio decides how large it appears.
    p.drawImage(QPoint(0, 0), m_picture);
}

void CDlgVersion::keyPressEvent(QKeyEvent* event) {
    // Enter answers as the default button would; Escape stays QDialog's reject.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        event->modifiers() == Qt::NoModifier) {
        // These buttons are not QPushButtons, so QDialog would find no default button among them.
        // With the focus on Cancel, Return therefore rejects; accept is left for when no button
        // has the focus.
        if (QAbstractButton* focused = qobject_cast<QAbstractButton*>(focusWidget()))
            focused->click();
        else
            accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace pavix
