/*
 * Shows the tablet picture with a blinking dot at the corner to tap. The constructor fits the
 * window to the work area and starts listening; from then on the base class calls ShowNextTarget()
 * as taps move the run on and TakeResult() at its end, while the blink timer redraws in between.
 * Drawing happens in the picture's own pixels on m_back, a fresh copy of the untouched m_picture
 * each time, and is scaled only when painted.
 */
#include "pointer/dialogs/CDlgTouchpadSetting.h"

#include "platform/Screen.h"
#include "platform/WorkAreaFit.h"
#include "pointer/dialogs/CalibrationArtwork.h"
#include "pointer/dialogs/CalibrationMarks.h"

#include <QPainter>
#include <QPushButton>
#include <QTimerEvent>
#include <QTransform>

namespace pavix {
namespace {

// In picture pixels and in tapping order; the corner names in Instruction() must keep the same
// order, since one index selects from both.
constexpr QPoint kTargets[4] = {{202, 120}, {202, 330}, {590, 330}, {590, 120}};

bool IsPureRed(QRgb c) {
    return qRed(c) == 255 && qGreen(c) == 0 && qBlue(c) == 0;
}

} // namespace

CDlgTouchpadSetting::CDlgTouchpadSetting(QWidget* parent)
    : CCalibrationDialog(CalibrationTaps::Kind::Pad, parent) {
    // On a work area smaller than the picture, all of it is drawn smaller.
    const QRect area = PenWorkArea();
    m_scale = FitScale(QSizeF(kWidth, kHeight), area.size());
    const QTransform scale = QTransform::fromScale(m_scale, m_scale);
    // The window and the Cancel button go through the same transform, so they stay in step: at a
    // scale of 0.5 the window is 349 by 226.
    const QRect whole = scale.mapRect(QRect(0, 0, kWidth, kHeight));
    setFixedSize(whole.size());

    m_picture = RenderCalibrationArtwork(QStringLiteral("%1.svg").arg(IDB_PAD_CALIBRATION),
                                         QSize(kWidth, kHeight));
    // Gives paintEvent() something to show before a Redraw(); if listening fails, the bare picture
    // stays.
    m_back = m_picture.copy();
    setMask(m_scale == 1.0 ? CornerMask(m_picture) : scale.map(CornerMask(m_picture)));

    QRect frame(QPoint(0, 0), whole.size());
    frame.moveCenter(area.center());
    move(frame.topLeft());

    m_pCancel = new QPushButton(tr("Cancel"), this);
    m_pCancel->setGeometry(scale.mapRect(QRect(604, 398, 72, 26)));
    if (m_scale < 1.0) {
        QFont font = m_pCancel->font();
        font.setPointSizeF(font.pointSizeF() * m_scale);
        m_pCancel->setFont(font);
    }
    m_pCancel->setFocusPolicy(Qt::NoFocus);
    connect(m_pCancel, &QPushButton::clicked, this, &QDialog::reject);

    if (StartListening(kBlinkMs)) {
        Redraw(true);
        // Holds the phase the next tick draws; the dot was just drawn lit, so the first tick
        // darkens it.
        m_bBlinkOn = false;
    }
}

QRegion CDlgTouchpadSetting::CornerMask(const QImage& picture) {
    const int w = picture.width(), h = picture.height();
    QRegion shape(0, 0, w, h);
    // For a width of 698 the right squares start at 668 and are clipped at the picture's edge,
    // covering columns 668 to 697.
    const int xs[2] = {0, w - kCorner + 1};
    const int ys[2] = {0, h - kCorner + 1};
    QRegion cut;
    for (int y0 : ys) {
        for (int x0 : xs) {
            for (int y = std::max(0, y0); y < std::min(h, y0 + kCorner); ++y) {
                // One rectangle per run of red pixels keeps the region small.
                int run = -1;
                const int xEnd = std::min(w, x0 + kCorner);
                // Runs one step past the square, where red is false without reading a pixel, so a
                // run that reaches the edge is still closed. Red from 3 to 7 closes at x = 8 with
                // width 5.
                for (int x = std::max(0, x0); x <= xEnd; ++x) {
                    const bool red = x < xEnd && IsPureRed(picture.pixel(x, y));
                    if (red && run < 0)
                        run = x;
                    else if (!red && run >= 0) {
                        cut += QRect(run, y, x - run, 1);
                        run = -1;
                    }
                }
            }
        }
    }
    return shape.subtracted(cut);
}

QPoint CDlgTouchpadSetting::TargetPosition(int index) {
    // An index outside 0 to 3 is clamped to the nearest target instead of reading past the table.
    return kTargets[std::clamp(index, 0, 3)];
}

QString CDlgTouchpadSetting::Instruction(int index) {
    static const char* const corners[4] = {"top-left", "bottom-left", "bottom-right", "top-right"};
    return QStringLiteral("Tap the blinking dot at the %1 corner of the tablet")
        .arg(QLatin1String(corners[std::clamp(index, 0, 3)]));
}

void CDlgTouchpadSetting::Redraw(bool currentOn) {
    m_back = m_picture.copy();
    QPainter painter(&m_back);
    const int current = m_taps.CurrentIndex();
    for (int i = 0; i < 4; ++i)
        DrawTargetMark(painter, kTargets[i], kPadMark, i == current && currentOn);
    QFont font = painter.font();
    font.setPixelSize(14);
    painter.setFont(font);
    painter.setPen(QColor(230, 232, 236));
    painter.drawText(QRect(110, 376, 480, 24), Qt::AlignCenter, Instruction(current));
    painter.end();
    update();
}

void CDlgTouchpadSetting::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Stretching m_back to the window is what applies m_scale to the dots and text.
    painter.drawImage(rect(), m_back);
}

void CDlgTouchpadSetting::timerEvent(QTimerEvent* event) {
    if (event->timerId() != m_blink.timerId()) {
        QDialog::timerEvent(event);
        return;
    }
    Redraw(m_bBlinkOn);
    m_bBlinkOn = !m_bBlinkOn;
}

void CDlgTouchpadSetting::ShowNextTarget() {
    // The next dot starts dark and lights on the coming tick.
    Redraw(false);
    m_bBlinkOn = true;
}

void CDlgTouchpadSetting::TakeResult() {
    // The base class calls this before it queues accept(), so Result() is filled by the time the
    // dialog reports success.
    m_result = m_taps.PadResult();
}

} // namespace pavix
