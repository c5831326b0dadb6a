#pragma once
// The annotation overlay: a frameless window over the work area on which the
// presenter writes over a frozen snapshot (screen mode), a ruled sheet
// (whiteboard mode) or the live desktop (live ink, a transparent canvas).
//
// The picture lives in two W x H images, the background (snapshot or grid)
// and the canvas (background plus drawing). What the window shows is a third
// image; every tool draws into it and repaints only what it touched (the
// full-screen magnifier's picture goes to the screen straight from the
// canvas, and into that image only once something else draws there; moved,
// it is scrolled on the window and only what comes into view is scaled). The
// images exist only while a mode is on: turning the overlay off frees them.
// The magnifier, the focus lamp and the curtain are objects of their own
// that draw through IToolSurface; the shapes (CShapeTool) and the typed
// note (CTextNote) draw in the pen's colour and width.
#include "overlay/CBoardStore.h"
#include "overlay/CColorPencil.h"
#include "overlay/CCurtainTool.h"
#include "overlay/CFocusLampTool.h"
#include "overlay/CLaserPointer.h"
#include "overlay/CLiveInk.h"
#include "overlay/CMagnifierTool.h"
#include "overlay/CShapeTool.h"
#include "overlay/CStrokeStabiliser.h"
#include "overlay/CTextNote.h"
#include "overlay/CUndoHistory.h"
#include "overlay/CWhiteboardPages.h"
#include "overlay/IOverlay.h"
#include "overlay/IOverlayHost.h"
#include "overlay/OverlayDefs.h"
#include "overlay/OverlayGeometry.h"
#include "overlay/OverlaySettings.h"
#include "overlay/OverlayTool.h"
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
#include <optional>

class QFileDialog;

namespace pavix::overlay {

class CWndMsg;
class CMsgWnd;

class CDlgTeach : public QWidget, public IOverlay, private IToolSurface {
    Q_OBJECT
  public:
    // Starts on the pen screen's work area (tests pass their own); SetWorkArea
    // follows it later.
    CDlgTeach();
    explicit CDlgTeach(const QRect& workArea);
    ~CDlgTeach() override;

    // The program around the overlay, set before Create; it outlives the
    // overlay. Until then the overlay has none (NoOverlayHost).
    void SetHost(IOverlayHost& host) { m_host = &host; }
    // Creates the window, the images and the message windows, hidden.
    void Create();
    // The work area moved or changed size (a panel, a new resolution, another
    // screen): the window follows it and keeps its mode, tool, drawing,
    // pages, undo and recording. Drawing stays at its place from the top
    // left; what the overlay gains is background (the whiteboard's sheet, or
    // black where no snapshot was taken), what it loses is cut away.
    // While a mode is on over a fullscreen window, the whole screen instead.
    void SetWorkArea(const QRect& area);

    // IOverlay: the receiver link and the controller. All run on the UI
    // thread (the app marshals them) except the two flag reads, which any
    // thread may make.
    int IsInitialised() const override { return m_bInitialised; }
    int IsActive() const override { return m_bActive; }
    void OnHotKeyCode(int code) override;
    void ToggleActive() override;
    void ClearDrawing() override;
    void ArmTaskSwitch(int character) override;
    // Letters and numbered commands other programs send, by value.
    void OnOverlayLetter(QChar letter, int lParam = 0) override;
    void OnOverlayCommand(int number) override;
    void ShowMessage(const QString& title, const QString& text, const QString& footer,
                     int timeoutMs) override;
    void Show() override;
    void Hide() override { ShowOverlay(false); }

    // Live ink: on and off (command 14), drawing and pointing (command 15,
    // F9 and the tablet's overlay key while it is on), and the strip's
    // button, which turns it on or else switches the state.
    void LiveInkCommand();
    void LiveInkStateCommand();
    void LiveInkButton();
    const CLiveInk& LiveInk() const { return m_liveInk; }

    int CanSavePicture() const;
    int IsRecording() const { return m_bVideoDriverPresent && m_bRecording; }

    // Commands of the tool bar and menus; false when the id is not handled.
    bool OnCommand(int id);
    // Raw pen samples; the overlay owns and frees each record.
    void OnPenSample(std::unique_ptr<PenSample> sample);
    void OnPenSampleKind(std::unique_ptr<PenSample> sample);
    // Steadies the pens' and colour pencil's ink (mouse and pen samples);
    // on until the setting turns it off.
    void SetInkSmoothing(bool on);
    bool InkSmoothing() const { return m_inkMouse.Enabled(); }

    void TurnOff();
    // Raises the overlay, then the program's own windows above it.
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
    // Shift held or let go: a shape being dragged keeps straight or regular.
    void OnShiftChanged(bool held);
    // A key for the note being typed (text: what the key types); false when
    // the note does not take it.
    bool OnNoteKey(int key, const QString& text);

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

    // The whiteboard kept across restarts in path (empty: not kept). Entering
    // whiteboard mode brings the stored board back; a change is saved once
    // the board has rested for kBoardSaveDelayMs, and leaving the whiteboard
    // or the program saves at once.
    void SetBoardFile(const QString& path);
    CBoardStore* BoardStore() const { return m_boardStore.get(); }
    void SaveBoardNow();
    // One blank page in place of all of them; kept at once.
    void ClearAllPages();
    // All whiteboard pages (the stored board while the whiteboard is off) into
    // one PDF: empty on success, else why.
    QString SavePagesPdf(const QString& path) override;
    // The menu's "Save pages as PDF": a save dialog, opened without waiting.
    void AskSavePagesPdf();
    static constexpr int kBoardSaveDelayMs = 1500;

  signals:
    // Undo, redo, the pages or the mode changed: the board strip follows.
    void BoardChanged();

  public:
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
    // The tools that keep their own settings and drawing.
    CColorPencil& ColorPencil() { return m_colorPencil; }
    CMagnifierTool& Magnifier() { return m_magnifier; }
    CFocusLampTool& FocusLamp() { return m_focusLamp; }
    CCurtainTool& Curtain() { return m_curtain; }
    CLaserPointer& Laser() { return m_laser; }
    const CShapeTool& Shape() const { return m_shape; }
    const CTextNote& Note() const { return m_note; }
    int Grabbed() const { return m_bGrabbed; }
    QPoint LastDownPoint() const { return m_ptLastDown; }
    const QImage& Background() const { return m_background; }
    const QImage& Canvas() const override { return m_canvas; }
    // What the window shows.
    const QImage& Shown() {
        ComposeStretched();
        return m_shown;
    }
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

    // Pen and eraser steps.
    void SelectEraser();
    void EraseAt(QPoint p);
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
    void keyReleaseEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    struct SampleStroke {
        PenSample start;
        PenSample last;
        int count = 0;
        int previousKind = 0;
    };

    // The pens' rule: from off into screen mode; the same pen again in screen
    // mode turns the overlay off (false: nothing more to do).
    bool StartPenCommand(bool same);
    void PencilCommand(QRgb color);
    void ColorPencilCommand();
    void ToolCommand(int tool);
    void BlankScreenCommand();
    void CurtainCommand();
    void WhiteboardCommand();
    void VideoCommand();
    // The laser pointer goes on over any mode and tool, and off again; a pen
    // or lens chosen while it is on takes over (LeaveLaser says it was on).
    void LaserCommand();
    bool LeaveLaser();
    void EnterLiveInk();
    // A command in live ink: the lenses, the screens and the sheet need a
    // picture of their own, so live ink ends first; a pen picks up drawing.
    void BeforeCommandInLiveInk(int id);
    void OnCaughtPointer(const CaughtPointer& caught, QPoint client);
    // Saving in live ink: the desktop is taken with the overlay out of the
    // way, the ink laid over it, and the save goes on from there.
    void GrabUnderLiveInk();
    // Shapes and notes (CDlgTeachShapes.cpp). A shape's rubber band is on
    // the window only until the release draws it into the canvas; a note is
    // in the canvas from its first key, its keys one undo step that any
    // step's end closes.
    void ShapeToolCommand(int tool);
    void ShapePress(QPoint p);
    void ShapeDrag(QPoint p);
    void ShapeRelease();
    void ShowShapePreview();
    void PlaceNote(QPoint p);
    void DrawNote(bool withText);
    void ShowNote();
    void CloseNote();
    void FinishNote();
    // The window shows the canvas again in rect (client units).
    void ShowCanvasRect(const QRect& client);
    // The window shows rect again for what is painted over the picture.
    void OverlayRepaint(const QRect& rect);
    void OnMenuCommand(int id);
    void SetPenColor(QRgb color);
    void UpdateCursor();
    void SetCursorId(int id);
    void MoveCursorTo(QPoint client);
    void WindowUpdate(const QRect& rect);
    void WindowUpdateAll() { WindowUpdate(QRect(0, 0, m_nWidth, m_nHeight)); }
    void ColorPencilSegment(QPointF from, QPointF to, Tick now);
    // The ink path: a segment of the current pen, the next steadied point of
    // a path (from rawFrom when no stroke runs on it), and a path's end,
    // which catches up with the pen.
    void InkSegment(QPointF from, QPointF to, Tick now);
    void InkTo(CStrokeStabiliser& path, QPoint rawFrom, QPoint raw, Tick time);
    void EndInk(CStrokeStabiliser& path, Tick now);
    // Selection steps: the tool becomes current and draws itself.
    void SelectMagnifier();
    void SelectFocusLamp();
    void SelectBlankScreen();
    void SelectCurtain();
    // The magnifier or the focus lamp, whichever is current.
    CLensTool& Lens();
    void LensMove(QPoint p, bool firstOfStroke);
    void CurtainMove(QPoint p);
    void HandleSample(const PenSample& s, SampleStroke& stroke, CStrokeStabiliser& ink,
                      bool withKind);
    QImage GrabWorkArea() const;
    void ShowSnapshot(const QImage& snapshot);
    // The screen-sized images are made when a mode starts and freed when the
    // overlay is turned off.
    void AllocateImages();
    void ReleaseImages();
    // A black image of the overlay's size in device pixels.
    QImage NewImage() const;
    void ResizeImages();
    // The window and its images take this area.
    void ResizeWindow(const QRect& area);
    // The work area, or its screen where a fullscreen window lies on it.
    QRect CoveredArea() const;
    // Drops the hidden window's native window and its backing store.
    void ReleaseNativeWindow();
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
    // IToolSurface: what the tools draw on.
    QSize ClientSize() const override { return {m_nWidth, m_nHeight}; }
    QImage* Window() override;
    bool CanDraw() const override { return m_bWindowClip && !m_shown.isNull(); }
    void Repaint(const QRect& rect) override { WindowUpdate(rect); }
    void ShowStretched(const QRect& dest, const QRect& sourcePixels) override;
    // Moves the stretched picture on the window to show sourcePixels; false
    // where it must be painted anew.
    bool ScrollStretched(const QRect& dest, const QRect& sourcePixels);
    // Draws a stretched picture that is still only on the screen into m_shown.
    void ComposeStretched();
    void DrawEraserOutline(QPoint centre);
    std::uint64_t WindowChanges() const override { return m_nWindowChanges; }
    QRectF ImagePixels(const QRect& client) const override;
    // Undo bookkeeping: a tool names what it is about to change in the canvas;
    // a stroke's end closes the step; a new canvas forgets the history.
    CUndoHistory* CurrentHistory();
    const CUndoHistory* CurrentHistory() const;
    void NoteCanvasChange(const QRect& client);
    void EndUndoStep();
    void ResetHistory();
    void ShowCanvasRegion(const QRegion& imageRegion);
    void ShowPageMessage(const QString& text);
    void NoteBoardChanged();
    void RestoreBoard();

    IOverlayHost* m_host = &NoOverlayHost::Instance();

    int m_nMode = MODE_OFF;
    int m_nTool = TOOL_COLOR_PENCIL;
    int m_nPreviousTool = TOOL_COLOR_PENCIL;
    // Read by the receiver link, which may ask from its own thread.
    std::atomic<int> m_bActive{0};
    int m_bShown = 1;
    std::atomic<int> m_bInitialised{0};

    int m_nLeft = 0, m_nTop = 0, m_nWidth = 0, m_nHeight = 0;
    QRect m_workArea; // as given; the window may cover its whole screen
    QImage m_background, m_canvas, m_shown;
    bool m_bWindowClip = false; // window drawing reaches the window only while shown
    QRegion m_selfDirty;        // what our own drawing asked to repaint
    std::uint64_t m_nWindowChanges = 0;
    // A picture the window shows that m_shown does not hold yet: the full-
    // screen magnifier's, which would cost a second screen-sized copy a move.
    struct Stretched {
        QRect dest;
        QRect source; // image pixels of the canvas
    };
    std::optional<Stretched> m_stretched;
    qreal m_dpr = 1.0; // image pixels per client pixel

    QTimer m_settleTimer;
    bool m_bSettling = false;
    bool m_bSaveAfterSettle = false;
    unsigned m_nSnapshotAsked = 0; // the later grab screen mode waits for; 0: none
    unsigned m_nSnapshotTickets = 0;
    // The blank screen came up without a picture of the screen (the desktop
    // gave none): a pen chosen from it asks for one first.
    bool m_bBlankWithoutSnapshot = false;
    // That second asking runs: without a picture the blank screen stays.
    bool m_bSnapshotForPen = false;

    bool m_bStrokeLayer = false;
    QRgb m_strokeLayerColor = 0;
    QImage m_strokeBase, m_strokeLayer;

    PenSettings m_pen;
    CColorPencil m_colorPencil;
    CMagnifierTool m_magnifier{*this};
    CFocusLampTool m_focusLamp{*this};
    CCurtainTool m_curtain{*this};
    CLaserPointer m_laser{[this](const QRect& rect) { OverlayRepaint(rect); }};
    CLiveInk m_liveInk{
        *this,
        [this](const CaughtPointer& caught, QPoint client) { OnCaughtPointer(caught, client); },
        [this] { LiveInkStateCommand(); }};
    QImage m_liveDesktop; // the desktop and the ink, for the save under way
    bool m_bGrabbingUnderInk = false;
    CShapeTool m_shape;
    QRect m_rcShapePreview; // where the rubber band is on the window
    CTextNote m_note;

    int m_bButtonDown = 0;
    int m_bNewStroke = 0;
    int m_bGrabbed = 0;
    QPoint m_ptLastDown, m_ptLastMove;
    int m_bHavePrevious = 0;
    QRect m_rcEraserOutline; // where the eraser's outline is on the window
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
    CStrokeStabiliser m_inkMouse, m_inkSample, m_inkSampleKind;
    QTimer m_sampleInkEnd;

    CUndoHistory m_screenHistory;
    CWhiteboardPages m_pages;

    QPointer<QFileDialog> m_saveDialog;
    QPointer<QFileDialog> m_pagesDialog;
    std::unique_ptr<CBoardStore> m_boardStore;
    QTimer m_boardSaveTimer;
    std::unique_ptr<CWndMsg> m_wndMsg;
    std::unique_ptr<CMsgWnd> m_msgWnd;
};

} // namespace pavix::overlay
