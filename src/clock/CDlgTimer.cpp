#include "clock/CDlgTimer.h"

#include "clock/CAnalogTimer.h"
#include "clock/CDlgTimerSetting.h"
#include "clock/CTimerMenu.h"
#include "clock/ClockArtwork.h"
#include "clock/ClockDesktop.h"
#include "clock/ClockIds.h"
#include "clock/ClockPeers.h"
#include "clock/X11Windows.h"
#include "platform/InputInjector.h"
#include "platform/Profile.h"
#include "platform/SessionKind.h"
#include "platform/StringTable.h"
#include "platform/TaskbarState.h"
#include "platform/Tick.h"
#include "platform/WindowStacking.h"

#include <QBitmap>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWheelEvent>
#include <QWindow>

namespace pavix::clock {
namespace {

const QString kUser = QStringLiteral("User");
const QString kPlacement = QStringLiteral("MainWindow");
constexpr QPoint kFacePos(50, 10); // the face sits centred in its 100 x 20 larger window
const QString kForeignClockClass = QStringLiteral("ZOZererIviRoved");

// The broadcast goes out once in the program's life, on the first press in any clock.
bool g_bInitBroadcastDone = false;

CX11Desktop& DefaultDesktop() {
    static CX11Desktop desktop;
    return desktop;
}

QString Filled(unsigned format, const QString& value) {
    QString text = LoadString(format);
    return text.replace(QStringLiteral("%s"), value);
}

} // namespace

CDlgTimer::CDlgTimer(const ClockSettings& settings, QWidget* parent)
    : QDialog(parent), m_settings(settings), m_pFace(new CAnalogTimer(this)),
      m_pDesktop(&DefaultDesktop()) {
    m_pFace->setObjectName(QStringLiteral("face"));
    m_runSetting = [](CDlgTimerSetting& dlg, std::function<void(int)> done) {
        connect(&dlg, &QDialog::finished, &dlg, [done = std::move(done)](int r) { done(r); });
        dlg.open();
    };
    InitDialog();
}

CDlgTimer::~CDlgTimer() {
    m_pFace->StopClock();
    SaveSettings();
}

void CDlgTimer::InitDialog() {
    setWindowTitle(LoadString(IDS_CLOCK_TITLE));
    // A frameless tool window (no task bar entry), topmost from the start whatever
    // OnTop says; "Always display on the top" then sets or clears it.
    setWindowFlags(FloatingWindowFlags());
    setAttribute(Qt::WA_ShowWithoutActivating);

    m_bOnTop = m_settings.onTop;
    m_byTransparency = m_settings.transparency;
    m_bShowHour = GetProfileInt(kUser, QStringLiteral("ShowHourHand"), 1);
    m_bShowMinute = GetProfileInt(kUser, QStringLiteral("ShowMinuteHand"), 1);
    m_bShowSecond = GetProfileInt(kUser, QStringLiteral("ShowSecondHand"), 1);
    m_nSkin = GetProfileInt(kUser, QStringLiteral("Skin"), 0);
    if (m_nSkin < 0 || m_nSkin >= kSkinCount)
        m_nSkin = 0;
    m_pFace->EnableHourHand(m_bShowHour);
    m_pFace->EnableMinuteHand(m_bShowMinute);
    m_pFace->EnableSecondHand(m_bShowSecond);

    ApplyOpacity();
    ApplySkin();

    const QSize face = m_pFace->GetFaceSize();
    m_pFace->setGeometry(QRect(kFacePos, face));
    resize(face + QSize(100, 20));
    // The monitor that holds the window, else the primary one.
    QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        QRect r(QPoint(), size());
        r.moveCenter(screen->geometry().center());
        move(r.topLeft());
    }
    RestoreWindowPlacement(this, kPlacement);
    KeepOnScreen();

    if (!m_bStopped)
        m_pFace->StartClock();
    else
        m_pFace->StopClock();

    // The window's shape follows the face's non-key pixels; with the face hidden
    // nothing would be visible, so the window stays unmapped until it is shown.
    connect(m_pFace, &CAnalogTimer::FramePainted, this, &CDlgTimer::UpdateShape);
    m_pFace->hide();
    hide();

    m_pPeers =
        std::make_unique<CClockPeers>([this] { return OnDlgTimerInit(); },
                                      [this](int dx, int dy) { move(pos() + QPoint(dx, dy)); });
}

void CDlgTimer::KeepOnScreen() {
    // A placement stored under another screen layout or scale may lie mostly
    // outside every screen now: bring the window onto the nearest one.
    const QRect frame = frameGeometry();
    QScreen* best = nullptr;
    qint64 bestArea = -1;
    for (QScreen* screen : QGuiApplication::screens()) {
        const QRect overlap = frame.intersected(screen->availableGeometry());
        const qint64 area = overlap.isEmpty() ? 0 : qint64(overlap.width()) * overlap.height();
        if (area > bestArea) {
            bestArea = area;
            best = screen;
        }
    }
    if (bestArea <= 0)
        best = QGuiApplication::primaryScreen();
    if (!best)
        return;
    const QRect avail = best->availableGeometry();
    // The visible face must fit; the key-coloured margin may hang over.
    const QRect face = m_pFace->geometry().translated(frame.topLeft());
    QPoint shift;
    if (face.right() > avail.right())
        shift.rx() = avail.right() - face.right();
    if (face.left() + shift.x() < avail.left())
        shift.rx() = avail.left() - face.left();
    if (face.bottom() > avail.bottom())
        shift.ry() = avail.bottom() - face.bottom();
    if (face.top() + shift.y() < avail.top())
        shift.ry() = avail.top() - face.top();
    if (!shift.isNull())
        move(pos() + shift);
}

WId CDlgTimer::NativeId() const {
    return windowHandle() ? windowHandle()->winId() : 0;
}

void CDlgTimer::SetDesktop(IClockDesktop* desktop) {
    m_pDesktop = desktop ? desktop : &DefaultDesktop();
}

long CDlgTimer::OnDlgTimerInit() const {
    return m_settings.startedWithArguments ? kDlgTimerInitAnswer : 0;
}

void CDlgTimer::ToggleClockWindow() {
    if (!m_pFace->isHidden()) {
        m_pFace->hide();
        hide();
        SaveUserSettings();
    } else {
        m_pFace->show();
        show();
        m_pFace->Refresh();
    }
}

void CDlgTimer::ApplySkin() {
    const bool running = m_pFace->IsRunning();
    if (running)
        m_pFace->StopClock();
    const SkinEntry& skin = kSkins[m_nSkin];
    m_pFace->SetFaceBitmaps(skin.faceBitmap, skin.boxBitmap);
    m_pFace->SetHandColors(qRgb(220, 20, 60), qRgb(0, 0, 0), qRgb(0, 0, 0));
    m_pFace->SetAutoContrast(m_nSkin == kTransparencySkin);
    m_pFace->Refresh();
    if (running)
        m_pFace->StartClock();
}

void CDlgTimer::ApplyType() {
    TimeCount count;
    count.mode = static_cast<std::int16_t>(m_nType);
    if (m_nType == TYPE_CLOCK) {
        const QTime now = QTime::currentTime();
        count.hours = static_cast<std::int16_t>(now.hour());
        count.minutes = static_cast<std::int16_t>(now.minute());
        count.seconds = static_cast<std::int16_t>(now.second());
        ShowCount(count, true);
        return;
    }
    if (m_nType != TYPE_TIMER) {
        ShowCount(count, false);
        return;
    }
    // The countdown starts from the dialog's answer (Cancel: 0:00:00),
    // which comes from the event loop.
    auto* dlg = new CDlgTimerSetting(this);
    QPointer<CDlgTimer> self(this);
    m_runSetting(*dlg, [self, dlg, count](int result) mutable {
        if (result == QDialog::Accepted) {
            count.minutes = static_cast<std::int16_t>(dlg->Minutes());
            count.seconds = static_cast<std::int16_t>(dlg->Seconds());
        }
        dlg->deleteLater();
        if (self && self->m_nType == TYPE_TIMER)
            self->ShowCount(count, false);
    });
}

void CDlgTimer::ShowCount(TimeCount count, bool followClock) {
    const bool running = m_pFace->IsRunning();
    if (running)
        m_pFace->StopClock();
    m_pFace->SetFollowClock(followClock ? 1 : 0);
    m_pFace->SetTimeCount(count);
    m_pFace->Refresh();
    if (running)
        m_pFace->StartClock();
}

void CDlgTimer::ApplyOnTop() {
    const bool wasVisible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, m_bOnTop != 0);
    // Under Wayland only a window that bypasses the window manager stays on top.
    if (AboveAllWindowFlags())
        setWindowFlag(Qt::X11BypassWindowManagerHint, m_bOnTop != 0);
    // Changing the flags unmaps the window; map it again where it was.
    if (wasVisible)
        show();
}

void CDlgTimer::ApplyOpacity() {
    // Where no compositor applies it, the value is only stored.
    setWindowOpacity(m_byTransparency / 255.0);
}

void CDlgTimer::OnCommand(int command) {
    if (command >= ID_TYPE_FIRST && command <= ID_TYPE_LAST) {
        m_nType = command - ID_TYPE_FIRST;
        ApplyType();
        return;
    }
    if (command >= ID_SKIN_FIRST && command <= ID_SKIN_LAST) {
        m_nSkin = command - ID_SKIN_FIRST;
        ApplySkin();
        return;
    }
    switch (command) {
    case ID_START:
        m_pFace->StartClock();
        m_bStopped = 0;
        break;
    case ID_STOP:
        m_pFace->StopClock();
        m_bStopped = 1;
        break;
    case ID_ON_TOP:
        m_bOnTop = !m_bOnTop;
        ApplyOnTop();
        break;
    case ID_SHOW_HOUR:
        m_bShowHour = !m_bShowHour;
        m_pFace->EnableHourHand(m_bShowHour);
        break;
    case ID_SHOW_MINUTE:
        m_bShowMinute = !m_bShowMinute;
        m_pFace->EnableMinuteHand(m_bShowMinute);
        break;
    case ID_SHOW_SECOND:
        m_bShowSecond = !m_bShowSecond;
        m_pFace->EnableSecondHand(m_bShowSecond);
        break;
    case ID_EXIT:
        Exit();
        break;
    case ID_OPACITY_UP:
        if (m_byTransparency <= 245) {
            m_byTransparency += 10;
            ApplyOpacity();
        }
        break;
    case ID_OPACITY_DOWN:
        if (m_byTransparency >= 40) {
            m_byTransparency -= 10;
            ApplyOpacity();
        }
        break;
    case ID_CLOSE_OTHERS:
        m_pDesktop->CloseWindowsOfClass(kForeignClockClass, NativeId());
        Exit();
        break;
    default: // ID_UNUSED_1, ID_UNUSED_2 and anything else do nothing
        break;
    }
}

void CDlgTimer::FillMenu(CTimerMenu& menu) const {
    menu.AddCommand(ID_START, LoadString(IDS_CLOCK_START), !m_bStopped);
    menu.AddCommand(ID_STOP, LoadString(IDS_CLOCK_STOP), m_bStopped);
    menu.addSeparator();
    CTimerMenu* types =
        menu.AddSubMenu(Filled(IDS_CLOCK_TYPE_MENU, LoadString(IDS_TYPE_FIRST + m_nType)));
    for (int i = 0; i <= ID_TYPE_LAST - ID_TYPE_FIRST; ++i)
        types->AddCommand(ID_TYPE_FIRST + i, LoadString(IDS_TYPE_FIRST + i), i == m_nType);
    CTimerMenu* skins =
        menu.AddSubMenu(Filled(IDS_CLOCK_SKIN_MENU, LoadString(IDS_SKIN_FIRST + m_nSkin)));
    for (int i = 0; i < kSkinCount; ++i)
        skins->AddCommand(ID_SKIN_FIRST + i, LoadString(IDS_SKIN_FIRST + i), i == m_nSkin);
    menu.addSeparator();
    menu.AddCommand(ID_ON_TOP, LoadString(IDS_CLOCK_ON_TOP), m_bOnTop);
    menu.AddCommand(ID_SHOW_HOUR, LoadString(IDS_CLOCK_SHOW_HOUR), m_bShowHour);
    menu.AddCommand(ID_SHOW_MINUTE, LoadString(IDS_CLOCK_SHOW_MINUTE), m_bShowMinute);
    menu.AddCommand(ID_SHOW_SECOND, LoadString(IDS_CLOCK_SHOW_SECOND), m_bShowSecond);
    menu.addSeparator();
    menu.AddCommand(ID_EXIT, LoadString(IDS_CLOCK_EXIT));
}

void CDlgTimer::UpdateShape() {
    const QImage& frame = m_pFace->LastFrame();
    if (frame.isNull())
        return;
    // The mask image's key pixels come out as colour 0 of the bitmap, so the
    // region is everything but the key.
    QRegion shape(QBitmap::fromImage(frame.createMaskFromColor(kKeyColor, Qt::MaskInColor)));
    // Under automatic contrast the face samples the desktop at its centre; leaving
    // that pixel out of the shape keeps it from reading its own hands.
    if (m_pFace->AutoContrast())
        shape -= QRegion(frame.width() / 2, frame.height() / 2, 1, 1);
    if (shape.isEmpty())
        return;
    shape.translate(m_pFace->pos());
    if (shape != mask())
        setMask(shape);
}

void CDlgTimer::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Sent before the window is mapped, each time: the window manager drops
    // the state of a withdrawn window, and a tool window alone does not keep
    // every task bar from listing it.
    SetSkipTaskbar(this);
    // Changing the window flags gives the window a new native window, so the
    // marker is put on whichever one is being shown.
    if (windowHandle())
        m_pPeers->Attach(windowHandle()->winId());
}

void CDlgTimer::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QDialog::mousePressEvent(event);
    m_bDragging = 1;
    m_ptGrab = event->position().toPoint();
    m_ptPress = event->globalPosition().toPoint();
    if (!g_bInitBroadcastDone) {
        g_bInitBroadcastDone = true;
        m_pPeers->Broadcast();
    }
}

void CDlgTimer::mouseMoveEvent(QMouseEvent* event) {
    if (!m_bDragging)
        return;
    const QPoint target = event->globalPosition().toPoint() - m_ptGrab;
    const QPoint offset = target - pos();
    move(target);
    if (m_settings.startedWithArguments && !(event->modifiers() & Qt::ControlModifier))
        m_pPeers->MoveGroup(offset.x(), offset.y());
}

void CDlgTimer::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        auto* menu = new CTimerMenu(this);
        FillMenu(*menu);
        menu->Popup(event->globalPosition().toPoint() + QPoint(1, 1),
                    [this](int command) { OnCommand(command); });
        return;
    }
    if (event->button() != Qt::LeftButton)
        return QDialog::mouseReleaseEvent(event);
    m_bDragging = 0;
    const QPoint global = event->globalPosition().toPoint();
    if (m_byTransparency != 255 && global == m_ptPress)
        PassClickThrough(global);
}

void CDlgTimer::PassClickThrough(QPoint global) {
    if (!m_pDesktop->HasWindowAt(global, NativeId()))
        return;
    hide();
    // The window must be gone on the server before the synthesised click arrives.
    x11::Sync(x11::QtDisplay());
    IInputInjector& injector = Injector();
    injector.SendInput(InputRecord::Mouse(0, 0, MOUSEEVENTF_LEFTDOWN, GetTickCount()));
    pavix::Sleep(2);
    injector.SendInput(InputRecord::Mouse(0, 0, MOUSEEVENTF_LEFTUP, GetTickCount()));
    // Shown again without being activated, and raised: the window that took
    // the click may have risen over us meanwhile. The timer dies with the window.
    QTimer::singleShot(100, this, [this] {
        show();
        raise();
    });
}

void CDlgTimer::wheelEvent(QWheelEvent* event) {
    if (!(event->modifiers() & Qt::ControlModifier))
        return QDialog::wheelEvent(event);
    const int delta = event->angleDelta().y();
    if (delta < 0)
        OnCommand(ID_OPACITY_UP);
    else if (delta > 0)
        OnCommand(ID_OPACITY_DOWN);
    event->accept();
}

void CDlgTimer::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    const bool altF4 = key == Qt::Key_F4 && (event->modifiers() & Qt::AltModifier);
    if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter || altF4) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CDlgTimer::reject() {}

void CDlgTimer::closeEvent(QCloseEvent* event) {
    // The window manager's close runs Exit: the clock hides and keeps existing.
    event->ignore();
    Exit();
}

void CDlgTimer::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgb(kKeyColor));
}

void CDlgTimer::Exit() {
    SaveSettings();
    m_pFace->hide();
    hide();
}

void CDlgTimer::SaveUserSettings() {
    WriteProfileInt(kUser, QStringLiteral("OnTop"), m_bOnTop);
    WriteProfileInt(kUser, QStringLiteral("ShowHourHand"), m_bShowHour);
    WriteProfileInt(kUser, QStringLiteral("ShowMinuteHand"), m_bShowMinute);
    WriteProfileInt(kUser, QStringLiteral("ShowSecondHand"), m_bShowSecond);
    WriteProfileInt(kUser, QStringLiteral("Skin"), m_nSkin);
    WriteProfileInt(kUser, QStringLiteral("Transparency"), m_byTransparency);
}

void CDlgTimer::SaveSettings() {
    // A copy started with arguments is a guest and leaves the stored settings alone.
    if (m_settings.startedWithArguments)
        return;
    SaveWindowPlacement(this, kPlacement);
    SaveUserSettings();
}

} // namespace pavix::clock
