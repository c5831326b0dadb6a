/*
 * Covers the pen screen's work area with a sheet that shows nine crosses in turn. Targets are
 * computed in screen pixels, and ScreenOffset() turns them into window pixels for painting and for
 * partial repaints, so both must use the same offset. The tap run held by the base class decides
 * which cross is current; the timer only switches its phase and asks for a repaint.
 */
#include "pointer/dialogs/CDlgTouchBoardSetting.h"

#include "platform/Screen.h"
#include "pointer/dialogs/CalibrationMarks.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPushButton>
#include <QTimerEvent>

#include <X11/Xlib.h>

namespace pavix {
namespace {

// Room a target needs when only it is repainted.
QRect MarkRect(QPoint centre) {
    // The bars reach 50 pixels from the centre; two more on each side leave room for smoothed
    // edges, giving a 105-pixel square.
    const int r = kBoardMark.halfLength + 2;
    return QRect(centre.x() - r, centre.y() - r, 2 * r + 1, 2 * r + 1);
}

} // namespace

CDlgTouchBoardSetting::CDlgTouchBoardSetting(QWidget* parent)
    : CCalibrationDialog(CalibrationTaps::Kind::Board, parent) {
    // The sheet covers the pen screen's work area; targets are placed in
    // that screen's own pixels, the ones the pointers map onto.
    const QRect screen = PenScreenGeometry();
    m_screen = screen.size();
    m_origin = screen.topLeft();
    setGeometry(PenWorkArea());
    setAutoFillBackground(false);
    if (DesktopComposites())
        setWindowOpacity(kOpacity);

    m_pCancel = new QPushButton(tr("Cancel"), this);
    m_pCancel->setFocusPolicy(Qt::NoFocus);
    m_pCancel->resize(80, 28);
    // The work area may start below a panel: on a 1920 x 1080 screen with a work area 40 pixels
    // down, the button's screen position (920, 756) becomes (920, 716) in the window.
    const QPoint origin = PenWorkArea().topLeft() - m_origin;
    m_pCancel->move(m_screen.width() / 2 - 40 - origin.x(),
                    m_screen.height() * 7 / 10 - origin.y());
    connect(m_pCancel, &QPushButton::clicked, this, &QDialog::reject);

    // Without a broadcaster nothing will come; the sheet still shows, to be cancelled.
    if (StartListening(kBlinkMs)) {
        m_bShownOn = true;
        m_bBlinkOn = false;
    }
}

QPoint CDlgTouchBoardSetting::TargetPosition(int index, QSize screen) {
    const int w = screen.width(), h = screen.height();
    const int xs[3] = {w / 10, w / 2, w * 9 / 10};
    const int ys[3] = {h / 10, h / 2, h * 9 / 10};
    // Indexes run row by row: 5 is column 2, row 1, so (1728, 540) on a 1920 x 1080 screen. An
    // index past 8 stays on the last cross.
    index = std::clamp(index, 0, 8);
    return QPoint(xs[index % 3], ys[index / 3]);
}

QString CDlgTouchBoardSetting::Instruction(int index) {
    static const char* const places[9] = {
        "at the top left",    "at the top centre",    "at the top right",
        "at the middle left", "in the centre",        "at the middle right",
        "at the bottom left", "at the bottom centre", "at the bottom right",
    };
    return QStringLiteral("Tap the centre of the blinking cross %1 of the screen")
        .arg(QLatin1String(places[std::clamp(index, 0, 8)]));
}

bool CDlgTouchBoardSetting::DesktopComposites() {
    const QString platform = QGuiApplication::platformName();
    if (platform.startsWith(QLatin1String("wayland")))
        return true;
    if (platform != QLatin1String("xcb"))
        return false;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    Display* display = x11 ? x11->display() : nullptr;
    if (!display)
        return false;
    // A compositing manager owns the _NET_WM_CM_Sn selection of its screen.
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(DefaultScreen(display));
    const Atom atom = XInternAtom(display, name.constData(), False);
    // The atom is created if it did not exist, so only an owner of the selection shows that a
    // manager is running.
    return atom != None && XGetSelectionOwner(display, atom) != None;
}

void CDlgTouchBoardSetting::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(236, 236, 236));
    // Targets sit on the screen's 10 %, 50 % and 90 % lines, wherever the window starts.
    painter.translate(-ScreenOffset());
    const int current = m_taps.CurrentIndex();
    if (IsListening()) {
        for (int i = 0; i < current && i < 9; ++i)
            DrawTargetMark(painter, TargetPosition(i, m_screen), kBoardMark, false);
        if (current < 9)
            DrawTargetMark(painter, TargetPosition(current, m_screen), kBoardMark, m_bShownOn);
    }
    QFont font = painter.font();
    font.setPixelSize(20);
    painter.setFont(font);
    painter.setPen(QColor(40, 40, 40));
    const int y = m_screen.height() * 3 / 10;
    painter.drawText(QRect(0, y - 20, m_screen.width(), 40), Qt::AlignCenter, Instruction(current));
}

void CDlgTouchBoardSetting::timerEvent(QTimerEvent* event) {
    if (event->timerId() != m_blink.timerId()) {
        QDialog::timerEvent(event);
        return;
    }
    // Painting reads m_bShownOn, so a repaint between ticks keeps the phase on show instead of
    // advancing it.
    m_bShownOn = m_bBlinkOn;
    m_bBlinkOn = !m_bBlinkOn;
    update(MarkRect(TargetPosition(m_taps.CurrentIndex(), m_screen) - ScreenOffset()));
}

QPoint CDlgTouchBoardSetting::ScreenOffset() const {
    return mapToGlobal(QPoint(0, 0)) - m_origin;
}

void CDlgTouchBoardSetting::ShowNextTarget() {
    // The finished cross stays drawn, grey; the next one starts lit.
    m_bShownOn = true;
    // The next tick must turn the cross dark. The timer is not restarted, so this first lit phase
    // can be shorter than kBlinkMs.
    m_bBlinkOn = false;
    update();
}

// Finish() calls this before it queues accept(), so the record is in place when the dialog closes.
void CDlgTouchBoardSetting::TakeResult() {
    m_result = m_taps.BoardResult();
}

} // namespace pavix
