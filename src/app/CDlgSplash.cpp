/*
 * Shows a frameless window in which a strip of four pictures scrolls over a background until a
 * left click accepts it. LoadPictures composes strip and background in device pixels; after that
 * each timer tick only moves an offset and asks for a repaint, for which ComposeFrame cuts the
 * visible part from the strip. The timer runs only while the window is shown. Both images and
 * m_dRatio belong together and are rebuilt as a set when the window appears on a screen of another
 * scale.
 */
#include "app/CDlgSplash.h"

#include "app/CPavixApp.h"
#include "platform/Screen.h"
#include "platform/StringTable.h"

#include <QMouseEvent>
#include <QPainter>

namespace pavix {
namespace {

// The strip's parts, left to right.
constexpr int kStripIds[] = {IDB_STRIP_PEN, IDB_STRIP_BOARD, IDB_STRIP_CLOCK, IDB_STRIP_RECORD};

} // namespace

CDlgSplash::CDlgSplash(QWidget* parent) : CDlgSplash(CPavixApp::ReadEditionCode(), parent) {}

// Editions 9 and 10 show the background without the strip. The pictures are loaded for the scale
// known at this point; showEvent corrects them if it turns out different.
CDlgSplash::CDlgSplash(int edition, QWidget* parent, ShellPictureLoader loader)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint),
      m_fnLoader(loader ? std::move(loader) : ShellPictureLoader(LoadShellPicture)),
      m_bShowStrip(edition != 9 && edition != 10) {
    setWindowTitle(LoadString(IDS_PRODUCT_TITLE));
    setFixedSize(kWidth, kHeight);
    QRect frame(QPoint(0, 0), size());
    frame.moveCenter(WorkArea().center());
    move(frame.topLeft());
    LoadPictures();
    m_timer.setInterval(kTickMs);
    connect(&m_timer, &QTimer::timeout, this, &CDlgSplash::Tick);
}

void CDlgSplash::LoadPictures() {
    const int ratio = qMax(1, qRound(devicePixelRatioF()));
    m_dRatio = ratio;
    // Everything is composed in device pixels so a 2x screen gets sharp art.
    m_strip = QImage(QSize(kStripWidth, kStripHeight) * ratio, QImage::Format_ARGB32_Premultiplied);
    m_strip.fill(Qt::transparent);
    {
        QPainter p(&m_strip);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        for (int i = 0; i < 4; ++i) {
            QImage part = m_fnLoader(kStripIds[i], ratio);
            if (part.isNull())
                continue; // a missing picture leaves its place empty
            // The target rectangle already counts device pixels, so the picture must not bring a
            // scale of its own. At scale 2 the third part (i = 2) lands at x 600 and is 300 wide.
            part.setDevicePixelRatio(1.0);
            p.drawImage(
                QRect(QPoint(i * kPartWidth, 0) * ratio, QSize(kPartWidth, kStripHeight) * ratio),
                part);
        }
    }
    m_background = QImage(QSize(kWidth, kHeight) * ratio, QImage::Format_ARGB32_Premultiplied);
    m_background.fill(Qt::transparent);
    QImage back = m_fnLoader(IDB_SPLASH, ratio);
    if (!back.isNull()) {
        back.setDevicePixelRatio(1.0);
        QPainter p(&m_background);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(m_background.rect(), back);
    }
}

void CDlgSplash::Tick() {
    // One pixel for each tick of 50 ms makes a round of 601 steps, about 30 seconds. Offset 600
    // draws the same as 0, since ComposeFrame takes it modulo the strip's width.
    if (++m_nOffset > kStripWidth)
        m_nOffset = 0;
    update();
}

QImage CDlgSplash::ComposeFrame() const {
    QImage frame = m_background;
    if (m_bShowStrip && !frame.isNull()) {
        const int r = qRound(m_dRatio);
        const int offset = (m_nOffset % kStripWidth) * r;
        const int strip = kStripWidth * r;
        const int shown = kShownWidth * r;
        const int height = kStripHeight * r;
        const QPoint at(kStripX * r, kStripY * r);
        // The part runs past the strip's end and continues from its start.
        const int first = qMin(shown, strip - offset);
        // At offset 200 and scale 1, 400 pixels come from the strip's end and the remaining 90
        // from its start.
        QPainter p(&frame);
        p.drawImage(at, m_strip, QRect(offset, 0, first, height));
        if (first < shown)
            p.drawImage(at + QPoint(first, 0), m_strip, QRect(0, 0, shown - first, height));
    }
    // Set only after the drawing above, which counts device pixels. From here on the frame
    // measures 492 x 324 for the painter in paintEvent.
    frame.setDevicePixelRatio(m_dRatio);
    return frame;
}

void CDlgSplash::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawImage(QPoint(0, 0), ComposeFrame());
}

void CDlgSplash::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        accept();
    else
        QDialog::mousePressEvent(event);
}

void CDlgSplash::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (qMax(1, qRound(devicePixelRatioF())) != qRound(m_dRatio))
        LoadPictures(); // shown on a screen of another scale
    m_timer.start();
}

void CDlgSplash::hideEvent(QHideEvent* event) {
    m_timer.stop();
    QDialog::hideEvent(event);
}

} // namespace pavix
