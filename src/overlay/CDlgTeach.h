#pragma once
// The annotation overlay: a frameless window over the work area on which the
// presenter writes over a frozen snapshot (screen mode) or a ruled
// sheet (whiteboard mode).
//
// The picture lives in two W x H images, the background (snapshot or grid)
// and the canvas (background plus drawing). What the window shows is a third
// image; every tool draws into it and repaints only what it touched. The
// images exist only while a mode is on: turning the overlay off frees them.
#include "overlay/CColorPencil.h"
#include "overlay/CUndoHistory.h"
#include "overlay/CWhiteboardPages.h"
#include "overlay/OverlayDefs.h"
#include "overlay/OverlayGeometry.h"
#include "overlay/OverlayHooks.h"
#include "overlay/OverlaySettings.h"
#include "platform/Tick.h"

#include <QDateTime>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QRegion>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <memory>

class QFileDialog;

namespace pavix::overlay {

class CWndMsg;
class CMsgWnd;

struct OverlayMenuItem {
    int id = 0; // 0 for a separator
    QString text;
    bool checked = false;
    bool enabled = true;
};

class CDlgTeach : public QWidget {
    Q_OBJECT
  public:
    // Reads the work area once; tests pass their own.
    CDlgTeach();
    explicit CDlgTeach(const QRect& workArea);
    ~CDlgTeach() override;

    void SetHooks(OverlayHooks hooks) { m_hooks = std::move(hooks); }
    // Creates the window, the images and the message windows, hidden.
    void Create();

    // Operations of the receiver link and the controller. All run on the UI
    // thread (the app marshals them) except the two flag reads, which any
    // thread may make.
    int IsInitialised() const { return m_bInitialised; }
    int IsActive() const { return m_bActive; }
    void OnHotKeyCode(int code);
    void ToggleActive();
    void ClearDrawing();
    void ArmTaskSwitch(int character);
    void ShowMessage(const QString& title, const QString& text, const QString& footer,
                     int timeoutMs);
    int CanSavePicture() const;
    int IsRecording() const { return m_bVideoDriverPresent && m_bRecording; }

    // Commands of the tool bar and menus; false when the id is not handled.
    bool OnCommand(int id);
    // Other programs, by value: letters and numbered commands.
    void OnOverlayLetter(QChar letter, int lParam = 0);
    void OnOverlayCommand(int number);
    // Raw pen samples; the overlay owns and frees each record.
    void OnPenSample(std::unique_ptr<PenSample> sample);
    void OnPenSampleKind(std::unique_ptr<PenSample> sample);

    void TurnOff();
    // Raises the overlay, then the program's own windows that float above it.
    void BringToFront();
    void SavePicture();
    // Saves the picture to path; returns nonzero on success.
    int SavePictureTo(const QString& path);
    static QString DefaultPictureName(const QDateTime& when);
    // The save dialog: its filter, the folder it opens in, and the dialog
    // itself, opened without waiting (deleted when it closes).
    static QString SaveDialogFilter();
    static QString SaveDialogFolder();
    QFileDialog* OpenSaveDialog(const QString& defaultName);

    // Modes and the repaint rule. Screen mode is entered at once (mode and
    // active take their new values) but the snapshot is taken only after the
    // hidden overlay has had time to leave the screen.
    void EnterScreenMode();
    // Takes the snapshot and shows the overlay now (or once a later grab
    // answers: screen mode settles until then); the settle timer calls it.
    void FinishScreenMode();
    bool ScreenModeSettling() const { return m_bSettling; }
    void EnterWhiteboardMode();
    void ShowOverlay(bool show);
    void RedrawTool();
    void PaintRequest();
    void OnTimer(int id);

    // Mouse and keyboard, in client coordinates; the Qt events call these.
    void OnLButtonDown(QPoint p);
    void OnLButtonUp(QPoint p);
    void OnMouseMove(QPoint p);
    void OnRButtonUp(QPoint p);
    void OnMouseWheel(int delta);
    void OnMouseLeave();
    // Returns true when the key is swallowed.
    bool OnKeyDown(int key, Qt::KeyboardModifiers modifiers);
    QList<OverlayMenuItem> ContextMenuItems() const;

    // Undo and redo of the current mode's drawing (whiteboard: the current
    // page's), and the whiteboard's pages.
    void Undo();
    void Redo();
    bool CanUndo() const;
    bool CanRedo() const;
    const CUndoHistory& ScreenHistory() const { return m_screenHistory; }
    const CWhiteboardPages& Pages() const { return m_pages; }
    void NextPage();
    void PreviousPage();

    // State, for the parameter dialog, the tool bar and tests.
    int Mode() const { return m_nMode; }
    int Tool() const { return m_nTool; }
    int PreviousTool() const { return m_nPreviousTool; }
    int ShownFlag() const { return m_bShown; }
    int CursorId() const { return m_nCursorId; }
    int Width() const { return m_nWidth; }
    int Height() const { return m_nHeight; }
    QRect WorkAreaRect() const { return QRect(m_nLeft, m_nTop, m_nWidth, m_nHeight); }
    PenSettings& Pen() { return m_pen; }
    MagnifierSettings& Magnifier() { return m_magnifier; }
    FocusLampSettings& FocusLamp() { return m_focusLamp; }
    CColorPencil& ColorPencil() { return m_colorPencil; }
    QPoint& MagnifierPos() { return m_ptMagnifier; }
    QPoint& FocusLampPos() { return m_ptFocusLamp; }
    const CurtainRect& Curtain() const { return m_curtain; }
    int CurtainBits() const { return m_nCurtainBits; }
    int Grabbed() const { return m_bGrabbed; }
    QPoint LastDownPoint() const { return m_ptLastDown; }
    const QImage& Background() const { return m_background; }
    const QImage& Canvas() const { return m_canvas; }
    const QImage& Shown() const { return m_shown; }
    // The part of the window our own drawing has asked to repaint and the
    // window has not painted yet.
    const QRegion& PendingRepaint() const { return m_selfDirty; }
    CWndMsg* MessageWindow() const { return m_wndMsg.get(); }
    CMsgWnd* MessageStack() const { return m_msgWnd.get(); }
    bool TaskSwitchRunning() const { return m_bTaskSwitchRunning; }

    // True while the overlay holds its screen-sized images (a mode is on).
    bool HasImages() const { return !m_canvas.isNull(); }
    // True while the window has a native window (and so a backing store).
    bool HasNativeWindow() const { return testAttribute(Qt::WA_WState_Created); }

    // Tool steps, also used by the parameter dialog. A lens drawn again with
    // the same veil repaints only where it was and where it is now; Full
    // composes the whole picture again.
    enum class LensRepaint { Changed, Full };
    void SelectEraser();
    void EraseAt(QPoint p);
    void SelectMagnifier();
    void DrawMagnifier(LensRepaint how = LensRepaint::Changed);
    void SelectFocusLamp();
    void DrawFocusLamp(LensRepaint how = LensRepaint::Changed);
    void SelectBlankScreen();
    void SelectCurtain();
    void DrawCurtain();
    void DrawCanvasToWindow();
    void DrawSegment(QPointF from, QPointF to, QRgb color, qreal width);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    struct SampleStroke {
        PenSample start;
        PenSample last;
        int count = 0;
        int previousKind = 0;
    };

    void PencilCommand(QRgb color);
    void ColorPencilCommand();
    void ToolCommand(int tool);
    void BlankScreenCommand();
    void CurtainCommand();
    void WhiteboardCommand();
    void VideoCommand();
    void OnMenuCommand(int id);
    void SetPenColor(QRgb color);
    void UpdateCursor();
    void SetCursorId(int id);
    void MoveCursorTo(QPoint client);
    void WindowUpdate(const QRect& rect);
    void WindowUpdateAll() { WindowUpdate(QRect(0, 0, m_nWidth, m_nHeight)); }
    void PenSegmentTo(QPoint p);
    void ColorPencilSegment(QPoint from, QPoint to, Tick now);
    QRect LensRect() const;
    bool LensIsEllipse() const;
    void CentreLensOn(QPoint p);
    void DrawLens();
    void LensButtonDown(QPoint p);
    void LensMove(QPoint p, bool firstOfStroke);
    void CurtainMove(QPoint p);
    void HandleSample(const PenSample& s, SampleStroke& stroke, bool withKind);
    QImage GrabWorkArea() const;
    void ShowSnapshot(const QImage& snapshot);
    // The screen-sized images are made when a mode starts and freed when the
    // overlay is turned off.
    void AllocateImages();
    void ReleaseImages();
    // Drops the hidden window's native window and its backing store.
    void ReleaseNativeWindow();
    // What the window shows outside the lens stops being the lens's picture.
    void ForgetLens() { m_lensShown.tool = 0; }
    // Where the lens's picture differs from the veiled (or blacked-out) rest.
    QRect LensArea(const QRect& lens) const;
    void CancelScreenSettle();
    int SaveImageTo(const QString& path, const QImage& canvas, bool whiteboard);
    // Translucent strokes: each is drawn opaque into its own layer that is laid
    // over the picture from before the stroke at the stroke's alpha.
    void EndStrokeLayer() {
        m_bStrokeLayer = false;
        m_strokeBase = QImage(); // a full-size copy: kept only while the stroke runs
    }
    void DrawTranslucentSegment(QPointF from, QPointF to, QRgb color, qreal width,
                                const QRect& dirty);
    // A client rectangle in the pixels of the overlay's images.
    QRectF ImagePixels(const QRect& client) const;
    // Undo bookkeeping: a tool names what it is about to change in the canvas;
    // a stroke's end closes the step; a new canvas forgets the history.
    CUndoHistory* CurrentHistory();
    const CUndoHistory* CurrentHistory() const;
    void NoteCanvasChange(const QRect& client);
    void EndUndoStep();
    void ResetHistory();
    void ShowCanvasRegion(const QRegion& imageRegion);
    void ShowPageMessage(const QString& text);

    OverlayHooks m_hooks;

    int m_nMode = MODE_OFF;
    int m_nTool = TOOL_COLOR_PENCIL;
    int m_nPreviousTool = TOOL_COLOR_PENCIL;
    // Read by the receiver link, which may ask from its own thread.
    std::atomic<int> m_bActive{0};
    int m_bShown = 1;
    std::atomic<int> m_bInitialised{0};

    int m_nLeft = 0, m_nTop = 0, m_nWidth = 0, m_nHeight = 0;
    QImage m_background, m_canvas, m_shown;
    bool m_bWindowClip = false; // window drawing reaches the window only while shown
    QRegion m_selfDirty;        // what our own drawing asked to repaint
    // The lens last composed into m_shown; tool 0 when m_shown holds anything else.
    struct LensShown {
        int tool = 0;
        int type = 0;
        int veilAlpha = 0;
        QRect area;
    } m_lensShown;
    qreal m_dpr = 1.0; // image pixels per client pixel

    QTimer m_settleTimer;
    bool m_bSettling = false;
    bool m_bSaveAfterSettle = false;
    unsigned m_nSnapshotAsked = 0; // the later grab screen mode waits for; 0: none
    unsigned m_nSnapshotTickets = 0;

    bool m_bStrokeLayer = false;
    QRgb m_strokeLayerColor = 0;
    QImage m_strokeBase, m_strokeLayer;

    PenSettings m_pen;
    MagnifierSettings m_magnifier;
    FocusLampSettings m_focusLamp;
    CColorPencil m_colorPencil;
    QPoint m_ptMagnifier{450, 340};
    QPoint m_ptFocusLamp{450, 340};
    CurtainRect m_curtain;
    int m_nCurtainBits = 0;

    int m_bButtonDown = 0;
    int m_bNewStroke = 0;
    int m_bGrabbed = 0;
    QPoint m_ptLastDown, m_ptLastMove;
    int m_bHavePrevious = 0;
    int m_bMouseTracked = 0;
    Tick m_dwLastMoveTime = 0;
    bool m_bHaveMoveTime = false;

    int m_bVideoDriverPresent = 0;
    int m_bRecording = 0;

    int m_bTaskSwitchPending = 0;
    int m_bTaskSwitchRunning = 0;
    int m_nTaskSwitchTicks = 0;
    QTimer m_taskSwitchTimer;

    int m_nCursorId = -1;
    SampleStroke m_sampleStroke, m_sampleKindStroke;

    CUndoHistory m_screenHistory;
    CWhiteboardPages m_pages;

    QPointer<QFileDialog> m_saveDialog;
    std::unique_ptr<CWndMsg> m_wndMsg;
    std::unique_ptr<CMsgWnd> m_msgWnd;
};

} // namespace pavix::overlay
