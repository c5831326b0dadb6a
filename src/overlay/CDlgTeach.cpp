// The overlay window: creation, modes, the repaint rule, keyboard and cursors.
#include "overlay/CDlgTeach.h"

#include "overlay/CMsgWnd.h"
#include "overlay/CWndMsg.h"
#include "overlay/OverlayCursors.h"
#include "overlay/OverlayLog.h"
#include "platform/InputInjector.h"
#include "platform/Screen.h"
#include "platform/SessionKind.h"
#include "platform/StringTable.h"
#include "platform/TaskbarState.h"
#include "platform/WindowStacking.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QtMath>
#include <cstdlib>

#include <malloc.h>

namespace pavix::overlay {

namespace {
// Letter keys change red, green and blue only.
constexpr QRgb kRed = 0xFF0000u;
constexpr QRgb kGreen = 0x00FF00u;
constexpr QRgb kBlue = 0x0000FFu;
constexpr QRgb kYellow = 0xFFFF00u;

// The screen a work area lies on (the pen's screen, unless it has gone since).
QScreen* ScreenOfArea(const QRect& area) {
    if (QScreen* screen = QGuiApplication::screenAt(area.center()))
        return screen;
    return PenScreen();
}
} // namespace

CDlgTeach::CDlgTeach() : CDlgTeach(PenWorkArea()) {}

CDlgTeach::CDlgTeach(const QRect& workArea)
    // Not topmost: the task switcher must be able to bring other windows over
    // it; the program's own windows are kept above it (SetCoverWindow).
    // In a Wayland session it must bypass the window manager to be seen at all
    // above native windows.
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | AboveAllWindowFlags()),
      m_nLeft(workArea.x()), m_nTop(workArea.y()), m_nWidth(workArea.width()),
      m_nHeight(workArea.height()), m_workArea(workArea), m_colorPencil(GetTickCount()) {
    m_curtain.SetRect({0, 0, m_nWidth, m_nHeight});
    m_taskSwitchTimer.setInterval(kTaskSwitchPeriodMs);
    connect(&m_taskSwitchTimer, &QTimer::timeout, this, [this] { OnTimer(kTaskSwitchTimerId); });
    m_settleTimer.setSingleShot(true);
    m_settleTimer.setInterval(kScreenSettleMs);
    connect(&m_settleTimer, &QTimer::timeout, this, &CDlgTeach::FinishScreenMode);
    // Pen samples have no release: a pause ends their strokes.
    m_sampleInkEnd.setSingleShot(true);
    m_sampleInkEnd.setInterval(kSampleStrokePauseMs + 1);
    connect(&m_sampleInkEnd, &QTimer::timeout, this, [this] {
        EndInk(m_inkSample, GetTickCount());
        EndInk(m_inkSampleKind, GetTickCount());
    });
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
}

CDlgTeach::~CDlgTeach() {
    SaveBoardNow(); // the store writes it before it goes
}

void CDlgTeach::Create() {
    setWindowIcon(OverlayIcon());
    setWindowTitle(LoadString(IDS_OVERLAY_TITLE));
    setGeometry(m_nLeft, m_nTop, m_nWidth, m_nHeight);

    m_bVideoDriverPresent = m_host->VideoDriverPresent() ? 1 : 0;
    m_bRecording = 0;

    m_msgWnd = std::make_unique<CMsgWnd>();
    m_msgWnd->Create();
    m_msgWnd->setWindowTitle(QStringLiteral("Kelo-Message"));
    m_wndMsg = std::make_unique<CWndMsg>();
    m_wndMsg->Create(0, 0, 480, 200);

    m_bWindowClip = true;
    ShowOverlay(false);
    SetCoverWindow(this);
    m_bInitialised = 1;
}

// ---- showing and modes ----------------------------------------------------

void CDlgTeach::ShowOverlay(bool show) {
    // While screen mode settles the snapshot is still to come; its end shows us.
    if (show && m_bSettling)
        return;
    if (static_cast<int>(show) == m_bShown)
        return;
    m_bShown = show ? 1 : 0;
    if (show) {
        clearMask();
        m_bWindowClip = true;
        this->show();
        activateWindow();
        PaintRequest(); // the paint the system sends a newly shown window
    } else {
        m_bWindowClip = false;
        m_selfDirty = QRegion();
        hide();
    }
}

QImage CDlgTeach::NewImage() const {
    QImage image(qCeil(m_nWidth * m_dpr), qCeil(m_nHeight * m_dpr),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(m_dpr);
    // Live ink starts transparent: the desktop is its background.
    image.fill(m_nMode == MODE_LIVE_INK ? Qt::transparent : Qt::black);
    return image;
}

void CDlgTeach::AllocateImages() {
    if (!m_canvas.isNull())
        return;
    // The images hold device pixels, so that a snapshot of a scaled screen
    // keeps its full resolution; drawing into them stays in client units.
    // The screen may have changed since the last mode; while a mode is on
    // its images keep their density.
    const QScreen* screen = ScreenOfArea(WorkAreaRect());
    m_dpr = screen ? std::max<qreal>(screen->devicePixelRatio(), 1.0) : 1.0;
    m_background = NewImage();
    m_canvas = m_background.copy();
    m_shown = m_background.copy();
    m_stretched.reset();
    ++m_nWindowChanges;
}

void CDlgTeach::ReleaseImages() {
    // At 3840 x 2160 each of these is 33 MB; an idle program holds none.
    EndStrokeLayer();
    m_background = QImage();
    m_canvas = QImage();
    m_shown = QImage();
    m_stretched.reset();
    m_strokeLayer = QImage();
    m_magnifier.ReleasePictures();
    m_focusLamp.ReleasePictures();
    ++m_nWindowChanges;
}

QImage CDlgTeach::GrabWorkArea() const {
    const QRect area = WorkAreaRect();
    if (std::optional<QImage> grabbed = m_host->GrabScreen(area))
        return *grabbed;
    QScreen* screen = ScreenOfArea(WorkAreaRect());
    if (!screen)
        return {};
    // Clamped to the display; the whole-screen grab takes screen-relative offsets.
    const QRect clamped = area.intersected(screen->geometry());
    if (clamped.isEmpty())
        return {};
    const QPoint origin = screen->geometry().topLeft();
    return screen
        ->grabWindow(0, clamped.x() - origin.x(), clamped.y() - origin.y(), clamped.width(),
                     clamped.height())
        .toImage();
}

void CDlgTeach::EnterScreenMode() {
    SaveBoardNow(); // leaving the whiteboard
    if (isVisible())
        hide();
    ResizeWindow(CoveredArea()); // the snapshot too
    // The mode is the target from now on, so a command that arrives while the
    // overlay and the pressed button leave the screen sees screen mode. The
    // wait is a timer: nothing runs inside it.
    m_nMode = MODE_SCREEN;
    m_bActive = 1;
    AllocateImages();
    ResetHistory(); // a new snapshot is coming
    m_nSnapshotAsked = 0;
    m_bBlankWithoutSnapshot = false;
    m_bSnapshotForPen = false;
    m_bSettling = true;
    m_settleTimer.start();
}

void CDlgTeach::FinishScreenMode() {
    if (!m_bSettling || m_nSnapshotAsked)
        return;
    m_settleTimer.stop();
    // Answered in the desktop's own time where the program grabs later; a
    // later mode change forgets it.
    const unsigned ticket = m_nSnapshotAsked = ++m_nSnapshotTickets;
    const auto came = [self = QPointer(this), ticket](const QImage& snapshot) {
        if (!self || self->m_nSnapshotAsked != ticket)
            return;
        // No picture of the screen (refused, or the desktop failed): the
        // overlay stays closed rather than show black, unless a blank screen
        // was asked for, which needs none, or a pen was chosen from one,
        // which then stays; the host says why.
        if (snapshot.isNull() && self->m_bSnapshotForPen)
            self->m_nTool = TOOL_BLANK_SCREEN;
        if (snapshot.isNull() && self->m_nTool != TOOL_BLANK_SCREEN) {
            self->TurnOff();
            return;
        }
        self->m_bBlankWithoutSnapshot = snapshot.isNull();
        self->m_bSnapshotForPen = false;
        self->ShowSnapshot(snapshot);
    };
    if (m_host->GrabScreenLater(WorkAreaRect(), came))
        return;
    m_nSnapshotAsked = 0; // nothing to wait for: the grab is now
    const QImage snapshot = GrabWorkArea();
    if (snapshot.isNull()) {
        const QRect area = WorkAreaRect();
        qCWarning(lcOverlay,
                  "system: no picture of the screen under the work area (%d, %d, %d x %d); the "
                  "overlay keeps its old background",
                  area.x(), area.y(), area.width(), area.height());
    }
    ShowSnapshot(snapshot);
}

void CDlgTeach::ShowSnapshot(const QImage& snapshot) {
    m_bSettling = false;
    m_nSnapshotAsked = 0;
    if (!snapshot.isNull()) {
        for (QImage* target : {&m_background, &m_canvas}) {
            QPainter p(target);
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.drawImage(0, 0, snapshot);
        }
    }
    EndStrokeLayer();
    const bool wasShown = m_bShown != 0;
    ShowOverlay(true);
    if (wasShown)
        RedrawTool(); // ShowOverlay painted nothing: show the new picture
    BringToFront();
    if (m_bSaveAfterSettle) {
        m_bSaveAfterSettle = false;
        SavePicture();
    }
}

void CDlgTeach::CancelScreenSettle() {
    m_bSettling = false;
    m_bBlankWithoutSnapshot = false;
    m_bSnapshotForPen = false;
    m_nSnapshotAsked = 0;
    m_bSaveAfterSettle = false;
    m_settleTimer.stop();
}

void CDlgTeach::EnterWhiteboardMode() {
    CancelScreenSettle();
    EndStrokeLayer();
    ResizeWindow(CoveredArea());
    ResetHistory(); // a fresh sheet: one page, no steps
    AllocateImages();
    DrawGrid(m_background);
    {
        QPainter p(&m_canvas);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(0, 0, m_background);
    }
    RestoreBoard(); // the last board, where one was kept
    ShowOverlay(true);
    m_nMode = MODE_WHITEBOARD;
    m_bActive = 1;
    BringToFront();
    RedrawTool();
    emit BoardChanged();
}

void CDlgTeach::TurnOff() {
    SaveBoardNow(); // before the pages go
    CancelScreenSettle();
    m_laser.SetOn(false);
    const bool liveInk = m_nMode == MODE_LIVE_INK;
    m_liveInk.Stop();
    ResetHistory(); // the next mode replaces the canvas
    ShowOverlay(false);
    m_nMode = MODE_OFF;
    m_bActive = 0;
    ReleaseImages();
    ResizeWindow(m_workArea);
    ReleaseNativeWindow();
    if (liveInk) {
        // The next native window is opaque and lets other windows over it.
        setAttribute(Qt::WA_TranslucentBackground, false);
        setWindowFlag(Qt::WindowStaysOnTopHint, false);
    }
    // The images were mapped on their own and went back at once; this hands
    // back what the heap kept of the smaller buffers a session leaves behind.
    malloc_trim(0);
    emit BoardChanged();
}

void CDlgTeach::ReleaseNativeWindow() {
    // A hidden window keeps its screen-sized backing store (shared with the
    // X server); only dropping the native window frees it. The next show
    // makes a new one with the same flags and geometry.
    if (!testAttribute(Qt::WA_WState_Created) || isVisible())
        return;
    // A dialog or menu of ours still open stays tied to this window.
    for (const QObject* child : children()) {
        const auto* w = qobject_cast<const QWidget*>(child);
        if (w && w->isWindow() && w->isVisible())
            return;
    }
    destroy(true, false);
}

void CDlgTeach::BringToFront() {
    if (m_bSettling)
        return; // the end of the settle brings the overlay up
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
    RaiseOverCover();
    m_liveInk.ApplyInput(); // the input catcher stays just below the raised overlay
}

void CDlgTeach::RedrawTool() {
    switch (m_nTool) {
    case TOOL_ERASER:
        SelectEraser();
        break;
    case TOOL_MAGNIFIER:
        SelectMagnifier();
        break;
    case TOOL_FOCUS_LAMP:
        SelectFocusLamp();
        break;
    case TOOL_BLANK_SCREEN:
        SelectBlankScreen();
        break;
    case TOOL_CURTAIN:
        m_curtain.Draw();
        break;
    case TOOL_TEXT:
        DrawCanvasToWindow();
        ShowNote(); // the caret
        break;
    default:
        DrawCanvasToWindow();
        if (m_shape.Dragging())
            ShowShapePreview(); // the rubber band, over the picture again
        break;
    }
    UpdateCursor();
}

void CDlgTeach::PaintRequest() {
    if (m_host->HideTool()) {
        // Hidden from a queued call: a paint event must not hide its own window.
        QMetaObject::invokeMethod(
            this, [this] { hide(); }, Qt::QueuedConnection);
    }
    RedrawTool();
}

void CDlgTeach::WindowUpdate(const QRect& rect) {
    if (!m_bWindowClip)
        return;
    ++m_nWindowChanges; // a lens records itself after its own repaint
    m_selfDirty += rect;
    update(rect);
}

void CDlgTeach::paintEvent(QPaintEvent* event) {
    // A region we did not ask for is the system's repaint: run the paint rule.
    // Qt may merge our many small rectangles into their bounding box.
    const bool systemPaint = !(event->region() - m_selfDirty.boundingRect()).isEmpty();
    m_selfDirty = QRegion();
    if (systemPaint)
        PaintRequest();
    if (m_shown.isNull())
        return; // off: nothing to show, and the window is on its way out
    QPainter p(this);
    if (m_liveInk.Shaped()) {
        const auto laser = [this](QPainter& over) { m_laser.Paint(over); };
        m_liveInk.PaintShaped(p, event->region(), m_shown, m_dpr,
                              m_laser.Visible() ? std::function<void(QPainter&)>(laser) : nullptr);
        return;
    }
    p.setCompositionMode(QPainter::CompositionMode_Source);
    if (m_stretched) {
        // Straight from the canvas: the painter is clipped to what is repainted.
        p.drawImage(QRectF(m_stretched->dest), m_canvas, QRectF(m_stretched->source));
    } else {
        for (const QRect& r : event->region())
            p.drawImage(QRectF(r), m_shown, ImagePixels(r));
    }
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    m_laser.Paint(p);
}

void CDlgTeach::OverlayRepaint(const QRect& rect) {
    if (!m_bWindowClip)
        return;
    m_selfDirty += rect;
    update(rect);
}

QImage* CDlgTeach::Window() {
    if (!CanDraw())
        return nullptr;
    ComposeStretched();
    return &m_shown;
}

void CDlgTeach::ShowStretched(const QRect& dest, const QRect& sourcePixels) {
    if (!CanDraw())
        return;
    if (!ScrollStretched(dest, sourcePixels))
        WindowUpdateAll();
    m_stretched = Stretched{dest, sourcePixels};
}

bool CDlgTeach::ScrollStretched(const QRect& dest, const QRect& sourcePixels) {
    // Scaling the whole screen again for every move of the lens costs more
    // than the tablet's report period at 4K. The same enlargement moved by
    // whole source pixels is the picture on the window shifted, so the
    // backing store moves it (on the X server's side) and only the strips
    // that come into view are painted. The window must show the last
    // picture exactly: nothing pending, nothing painted over it.
    if (!m_stretched || !isVisible() || m_dpr != 1.0 || !m_selfDirty.isEmpty() ||
        m_laser.Visible() || sourcePixels.isEmpty())
        return false;
    const Stretched& last = *m_stretched;
    if (last.dest != dest || last.source.size() != sourcePixels.size() ||
        dest.width() % sourcePixels.width() != 0 || dest.height() % sourcePixels.height() != 0)
        return false; // only a whole scale maps a shifted source onto a shifted window
    const QPoint shift((last.source.x() - sourcePixels.x()) * (dest.width() / sourcePixels.width()),
                       (last.source.y() - sourcePixels.y()) *
                           (dest.height() / sourcePixels.height()));
    if (shift.isNull())
        return true; // the same picture
    if (std::abs(shift.x()) >= dest.width() || std::abs(shift.y()) >= dest.height())
        return false;
    ++m_nWindowChanges;
    // All of it is ours, moved or newly painted: Qt repaints all of it
    // where it cannot move pixels.
    m_selfDirty += dest;
    m_stretched = Stretched{dest, sourcePixels}; // the strips are painted from it
    scroll(shift.x(), shift.y(), dest);
    return true;
}

void CDlgTeach::ComposeStretched() {
    if (!m_stretched)
        return;
    const Stretched s = *m_stretched;
    m_stretched.reset();
    QPainter p(&m_shown);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(QRectF(s.dest), m_canvas, QRectF(s.source));
}

QRectF CDlgTeach::ImagePixels(const QRect& client) const {
    return QRectF(client.x() * m_dpr, client.y() * m_dpr, client.width() * m_dpr,
                  client.height() * m_dpr);
}

// ---- keyboard and cursor --------------------------------------------------

bool CDlgTeach::OnKeyDown(int key, Qt::KeyboardModifiers modifiers) {
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape)
        return true;
    if (key == Qt::Key_F4 && (modifiers & Qt::AltModifier))
        return true;
    if (key == Qt::Key_F9 && m_nMode == MODE_LIVE_INK) {
        LiveInkStateCommand();
        return true;
    }
    if (modifiers & Qt::ControlModifier) {
        if (key == Qt::Key_Z && !(modifiers & Qt::ShiftModifier)) {
            Undo();
            return true;
        }
        if (key == Qt::Key_Z || key == Qt::Key_Y) {
            Redo();
            return true;
        }
    }
    // The tablet's page keys arrive here as key presses while we have the focus.
    if (m_nMode == MODE_WHITEBOARD && (key == Qt::Key_PageDown || key == Qt::Key_PageUp)) {
        if (key == Qt::Key_PageDown)
            NextPage();
        else
            PreviousPage();
        return true;
    }
    const QRgb alpha = m_pen.color & 0xFF000000u;
    switch (key) {
    case Qt::Key_R:
        SetPenColor(alpha | kRed);
        break;
    case Qt::Key_G:
        SetPenColor(alpha | kGreen);
        break;
    case Qt::Key_B:
        SetPenColor(alpha | kBlue);
        break;
    case Qt::Key_Y:
        SetPenColor(alpha | kYellow);
        break;
    case Qt::Key_U:
        m_pen.color = (m_pen.color & 0x00FFFFFFu) | 0x40000000u;
        break;
    case Qt::Key_E:
        ClearDrawing();
        break;
    default:
        break;
    }
    return false;
}

void CDlgTeach::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Shift && m_shape.Dragging())
        OnShiftChanged(true); // the band snaps at once, not at the next move
    if (OnNoteKey(event->key(), event->text()))
        return;
    if (OnKeyDown(event->key(), event->modifiers()))
        return;
    QWidget::keyPressEvent(event);
}

void CDlgTeach::keyReleaseEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Shift && m_shape.Dragging())
        OnShiftChanged(false);
    QWidget::keyReleaseEvent(event);
}

void CDlgTeach::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Each native window anew: turning off drops it.
    SetSkipTaskbar(this);
}

void CDlgTeach::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // However it went (HideTool, a save, turning off): the input catcher
    // must not keep the desktop's clicks while the ink is gone.
    m_liveInk.Hidden();
}

void CDlgTeach::closeEvent(QCloseEvent* event) {
    // Neither Alt+F4 nor the window manager closes the overlay.
    event->ignore();
}

void CDlgTeach::UpdateCursor() {
    if (m_laser.IsOn()) {
        SetCursorId(IDC_DEFAULT); // no tool cursor: the laser neither writes nor erases
        return;
    }
    int id = IDC_DEFAULT;
    switch (m_nTool) {
    case TOOL_COLOR_PENCIL:
        id = IDC_COLOR_PENCIL;
        break;
    case TOOL_ERASER:
        id = IDC_ERASER;
        break;
    case TOOL_MAGNIFIER:
        id = IDC_MAGNIFIER;
        break;
    case TOOL_FOCUS_LAMP:
        id = IDC_FOCUS_LAMP;
        break;
    case TOOL_LINE:
    case TOOL_ARROW:
    case TOOL_RECTANGLE:
    case TOOL_ELLIPSE:
        id = IDC_SHAPE;
        break;
    case TOOL_TEXT:
        id = IDC_TEXT;
        break;
    case TOOL_PEN:
        id = PenCursorId(m_pen.color);
        if (id < 0)
            return; // a colour without a cursor keeps the current one
        break;
    default:
        id = IDC_DEFAULT;
        break;
    }
    SetCursorId(id);
}

void CDlgTeach::SetCursorId(int id) {
    if (id == m_nCursorId)
        return;
    m_nCursorId = id;
    setCursor(OverlayCursor(id));
}

void CDlgTeach::MoveCursorTo(QPoint client) {
    Injector().SetCursorPos(m_nLeft + client.x(), m_nTop + client.y());
}

} // namespace pavix::overlay
