#include "pointer/dialogs/CDlgTouchBoardSetting.h"

#include "platform/MessageBox.h"
#include "platform/Screen.h"
#include "platform/StringTable.h"
#include "pointer/dialogs/CalibrationLink.h"
#include "pointer/dialogs/CalibrationMarks.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTimerEvent>

#include <X11/Xlib.h>

namespace pavix {
namespace {

// Room a target needs when only it is repainted.
QRect MarkRect(QPoint centre) {
    const int r = kBoardMark.halfLength + 2;
    return QRect(centre.x() - r, centre.y() - r, 2 * r + 1, 2 * r + 1);
}

} // namespace

CDlgTouchBoardSetting::CDlgTouchBoardSetting(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setWindowTitle(LoadString(190));
    m_screen = PrimaryScreenSize();
    setGeometry(WorkArea());
    setAutoFillBackground(false);
    if (DesktopComposites())
        setWindowOpacity(kOpacity);

    m_pCancel = new QPushButton(tr("Cancel"), this);
    m_pCancel->setFocusPolicy(Qt::NoFocus);
    m_pCancel->resize(80, 28);
    const QPoint origin = WorkArea().topLeft();
    m_pCancel->move(m_screen.width() / 2 - 40 - origin.x(),
                    m_screen.height() * 7 / 10 - origin.y());
    connect(m_pCancel, &QPushButton::clicked, this, &QDialog::reject);

    m_pLink = std::make_unique<CalibrationLink>(
        [this](const void* data, std::size_t length) { OnMessage(data, length); });
    // Without a broadcaster nothing will come; the sheet still shows, to be cancelled.
    if (m_pLink->Create()) {
        m_bShownOn = true;
        m_bBlinkOn = false;
        m_blink.start(kBlinkMs, this);
    }
}

CDlgTouchBoardSetting::~CDlgTouchBoardSetting() {
    m_blink.stop();
    m_pLink.reset();
}

bool CDlgTouchBoardSetting::IsListening() const {
    return m_pLink && m_pLink->IsCreated();
}

QPoint CDlgTouchBoardSetting::TargetPosition(int index, QSize screen) {
    const int w = screen.width(), h = screen.height();
    const int xs[3] = {w / 10, w / 2, w * 9 / 10};
    const int ys[3] = {h / 10, h / 2, h * 9 / 10};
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
    return atom != None && XGetSelectionOwner(display, atom) != None;
}

void CDlgTouchBoardSetting::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(236, 236, 236));
    // Targets sit on the screen's 10 %, 50 % and 90 % lines, wherever the window starts.
    painter.translate(-mapToGlobal(QPoint(0, 0)));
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
    m_bShownOn = m_bBlinkOn;
    m_bBlinkOn = !m_bBlinkOn;
    update(MarkRect(TargetPosition(m_taps.CurrentIndex(), m_screen) - mapToGlobal(QPoint(0, 0))));
}

void CDlgTouchBoardSetting::OnMessage(const void* data, std::size_t length) {
    // While the warning is up the taps wait, as they would behind a modal box.
    if (m_bEnding || m_bBoxOpen)
        return;
    switch (m_taps.OnMessage(data, length)) {
    case CalibrationTaps::Outcome::Advanced:
        // The finished cross stays drawn, grey; the next one starts lit.
        m_bShownOn = true;
        m_bBlinkOn = false;
        update();
        break;
    case CalibrationTaps::Outcome::SecondDevice:
        m_bShownOn = true;
        m_bBlinkOn = false;
        update();
        OnSecondDevice();
        break;
    case CalibrationTaps::Outcome::Finished:
        Finish();
        break;
    default:
        break;
    }
}

void CDlgTouchBoardSetting::OnSecondDevice() {
    m_bBoxOpen = true;
    QPointer<CDlgTouchBoardSetting> self(this);
    ShowMessageBox(this, LoadString(135), LoadString(57344), MB_ICONEXCLAMATION, [self](int) {
        if (self)
            self->m_bBoxOpen = false;
    });
}

void CDlgTouchBoardSetting::done(int result) {
    // Ended either way: the taps that still arrive are not ours to take.
    m_bEnding = true;
    m_blink.stop();
    QDialog::done(result);
}

void CDlgTouchBoardSetting::Finish() {
    m_result = m_taps.BoardResult();
    m_bEnding = true;
    m_blink.stop();
    // Ended from the event loop, not from inside the queue's delivery, so the
    // owner may delete the dialog as soon as it has finished.
    QMetaObject::invokeMethod(
        this, [this] { accept(); }, Qt::QueuedConnection);
}

} // namespace pavix
