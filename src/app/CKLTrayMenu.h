#pragma once
// The program's controller: start-up and shutdown steps, the tray menu's
// commands, and the routing of the hidden window's other messages to the
// receiver link, the transceiver, the recorder and the pointer objects.
#include "app/CTrayMenu.h"
#include "app/ControllerLinks.h"
#include "app/RemoteCommand.h"
#include "pointer/CTouchBoard.h"
#include "pointer/CTouchPad.h"
#include "receiver/CReportDispatcher.h"
#include "receiver/DispatchHost.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <vector>

namespace pavix {

class CPavixApp;

// Also the report dispatcher's host: the reading thread hands every report to
// Dispatcher(), which reaches the pointers, flags and overlay through here.
class CKLTrayMenu : public CTrayMenu, public IDispatchHost {
    Q_OBJECT
  public:
    explicit CKLTrayMenu(CPavixApp& app);
    ~CKLTrayMenu() override;

    int OnInit() override;
    void OnCommand(unsigned id) override;
    int OnQueryClose() override;
    // Asks IDS_EXIT_QUESTION without waiting; a second Exit while it is up does nothing.
    void QueryClose(std::function<void(bool allow)> answer) override;
    int CanExit() override { return 1; }
    void OnShutdown() override;
    // The shutdown steps but the tray icon's removal: a failed start still
    // tells through the icon after everything else has stopped.
    void StopComponents();
    int OnOtherMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;

    // Components (not owned); set before OnInit.
    void SetReceiverLink(IReceiverLink* link) { m_pReceiver = link; }
    void SetRecorderLink(IRecorderLink* link) { m_pRecorder = link; }
    void SetTransceiverLink(ITransceiverLink* link) { m_pTransceiver = link; }
    void SetPointerLink(IPointerLink* link) { m_pPointers = link; }
    void SetDialogs(IControllerDialogs* dialogs) { m_pDialogs = dialogs; }
    // Called by the tool bar once it has created the overlay; null when it
    // goes. Its calls run on the UI thread.
    void SetOverlay(overlay::IOverlay* overlay) { m_pOverlay = overlay; }
    overlay::IOverlay* OverlayLink() const { return m_pOverlay; }
    // Creates the overlay (which then calls SetOverlay): at the tool bar's
    // start, and for ID_SHOW_OVERLAY should it come first.
    void SetOverlayFactory(std::function<void()> create) { m_createOverlay = std::move(create); }

    // Display size changes (width, height in pixels) go to every handler.
    void AddDisplayChangeHandler(std::function<void(int, int)> handler);

    // A request from another program (the command socket), run at once;
    // the answer says whether it was taken.
    RemoteAnswer OnRemoteRequest(const RemoteRequest& request);

    // Requests from other programs for the overlay.
    void OnOverlayLetter(char letter);
    void OnOverlayCommand(int number);

    void RunCompanion(const QString& name);

    // A recording started, ended or ran another second: the tray shows it,
    // with text (the elapsed time) as its tooltip.
    void OnRecordingChanged(bool recording, const QString& text);
    // What Help does with the manual's path.
    void OpenManual(const QString& path);
    // Tests open the manual without a desktop: true when it opened.
    void SetManualOpener(std::function<bool(const QString& path)> open) {
        m_openManual = std::move(open);
    }

    // IDispatchHost (reading thread).
    DispatchFlags& Flags() override { return m_flags; }
    CTouchPad& TouchPad() override { return m_touchPad; }
    CTouchBoard& TouchBoard() override { return m_touchBoard; }
    overlay::IOverlay* Overlay() override { return m_pOverlayOps; }
    void StopTimer(int id) override { KillTimer(static_cast<unsigned>(id)); }
    void SetDevType(int type) override;
    void SendTrackEventToAllClient(std::uint32_t id, int x, int y, int penDown,
                                   int inRange) override;

    // What the reading thread calls with each report.
    IReportSink& Dispatcher() { return m_dispatcher; }
    // The overlay for the dispatcher, marshalled to the UI thread; must
    // outlive the reading thread and act as a missing overlay while there is
    // none.
    void SetOverlayOps(overlay::IOverlay* ops) { m_pOverlayOps = ops; }

    const QString& ExeDirectory() const { return m_strExeDir; }
    bool ShutdownDone() const { return m_bShutdownDone; }
    // Why OnInit failed, for the user; empty when it did not.
    const QString& StartFailure() const { return m_strStartFailure; }
    // True while OnInit waits for the version window's answer.
    bool StartPending() const { return m_bStartPending; }

    // Tooltip text for the current connection state.
    static QString StatusTooltip(bool connected);

    // Puts the pen on the named screen (empty: the primary) and saves it.
    void ChoosePenScreen(const QString& name);
    // Looks at the present screens again: the chosen one gone (the primary
    // stands in, said once) or back, or moved.
    void CheckPenScreen();

  private:
    // OnInit from the tooltip on (steps 5 to 14).
    // OnInit's steps, up to the tool bar's start.
    int InitSteps();
    int ContinueInit();
    // Why no command may run now (shut down, or the start failed); empty when they may.
    QString RefusalNow() const;
    // Runs a command of the hidden window; false when it has no such command.
    bool RunCommand(unsigned id);
    void RunCalibration(bool board);
    // The first-run guide, while no calibration is stored.
    void OfferWelcome();
    // Says in the message window where the calibration went, or why not.
    void TellCalibrationSaved(int saved, const QString& why);
    void RunChannelSetting();
    void StartToolBar();
    void ToggleSetting(unsigned id);
    void FillPenScreenMenu();
    void WatchPenScreen();
    // Pointers, injector, overlay and tool bar follow the pen's screen.
    void ApplyPenScreen();

    CPavixApp& m_app;
    DispatchFlags m_flags;
    QString m_strExeDir;
    IReceiverLink* m_pReceiver = nullptr;
    IRecorderLink* m_pRecorder = nullptr;
    ITransceiverLink* m_pTransceiver = nullptr;
    IPointerLink* m_pPointers = nullptr;
    IControllerDialogs* m_pDialogs = nullptr;
    overlay::IOverlay* m_pOverlay = nullptr;
    overlay::IOverlay* m_pOverlayOps = nullptr;
    std::function<void()> m_createOverlay;
    std::function<bool(const QString&)> m_openManual;
    CTouchPad m_touchPad;
    CTouchBoard m_touchBoard;
    CReportDispatcher m_dispatcher{*this};
    bool m_bRecorderCreated = false;
    bool m_bTransceiverCreated = false;
    bool m_bShutdownDone = false;
    bool m_bStartPending = false;
    bool m_bToolBarPosted = false; // the start went straight on to the tool bar
    bool m_bToolBarStarted = false;
    bool m_bAskingExit = false;
    QPointer<QWidget> m_pExitQuestion;
    QString m_strStartFailure;
    std::vector<std::function<void(int, int)>> m_displayHandlers;
    QStringList m_penScreenChoices; // the names the submenu last listed
    bool m_bPenScreenMissing = false;
    QMetaObject::Connection m_penScreenGeometry;
    QMetaObject::Connection m_penScreenArea;
};

} // namespace pavix
