#include "app/CKLTrayMenu.h"

#include "app/AppResources.h"
#include "app/CIniFile.h"
#include "app/CPavixApp.h"
#include "app/DriverInstall.h"
#include "platform/CommandIds.h"
#include "platform/MessageBox.h"
#include "platform/ProgramFolders.h"
#include "platform/Screen.h"
#include "platform/SingleInstance.h"
#include "platform/StringTable.h"
#include "platform/WindowMessages.h"
#include "widgets/CLinkLabel.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QProcess>
#include <QScreen>
#include <QUrl>

#include <algorithm>

namespace pavix {
namespace {

constexpr int kPenScreenMessageMs = 4000;
constexpr int kCalibrationMessageMs = 6000; // long enough to read a path

QString AppTitle() {
    return LoadString(IDS_APP_TITLE);
}

} // namespace

CKLTrayMenu::CKLTrayMenu(CPavixApp& app)
    : CTrayMenu(kTrayIconId, kTrayMenuId, 0), m_app(app), m_strExeDir(pavix::ExeDirectory()) {
    if (QMenu* menu = Menu()) {
        if (auto* screens = menu->findChild<QMenu*>(QStringLiteral("PenScreenMenu")))
            connect(screens, &QMenu::aboutToShow, this, &CKLTrayMenu::FillPenScreenMenu);
        // Filled once here as well, so the entries exist before the submenu first opens.
        FillPenScreenMenu();
    }
    // Without a QGuiApplication the cast gives null and no screen signals are followed.
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // Queued: a screen being removed may still be listed while its signal runs.
        const auto check = [this] {
            QMetaObject::invokeMethod(this, &CKLTrayMenu::CheckPenScreen, Qt::QueuedConnection);
        };
        connect(gui, &QGuiApplication::screenAdded, this, check);
        connect(gui, &QGuiApplication::screenRemoved, this, check);
        connect(gui, &QGuiApplication::primaryScreenChanged, this, check);
    }
    // Only recorded here, because there is no overlay yet to show a message; StartToolBar reports
    // a missing screen later.
    m_bPenScreenMissing = PenScreenMissing();
    WatchPenScreen();
}

// OnShutdown may have run before. Its own steps are then skipped by m_bShutdownDone, but the base
// class's OnShutdown is called again and has to bear that.
CKLTrayMenu::~CKLTrayMenu() {
    CKLTrayMenu::OnShutdown();
}

QString CKLTrayMenu::StatusTooltip(bool connected) {
    return LoadString(IDS_TRAY_TOOLTIP)
        .replace(QStringLiteral("%s"),
                 LoadString(connected ? IDS_DEVICE_CONNECTED : IDS_DEVICE_NOT_CONNECTED));
}

int CKLTrayMenu::OnInit() {
    const int started = InitSteps();
    // A start that goes straight on to the tool bar shows the icon once the
    // bar is on screen; one that stops, or waits for a window first, now.
    if (started && m_bToolBarPosted && m_pDialogs)
        m_pDialogs->AfterToolBarShown([this] { ShowIcon(); });
    else
        ShowIcon();
    return started;
}

int CKLTrayMenu::InitSteps() {
    // No video driver step: the capture engine reads the X server directly,
    // so there is nothing to install and nothing to tell.
    if (m_pPointers) {
        m_pPointers->SetSwitches(m_app.m_bLeftCtrl.load() != 0, m_app.m_bSimulateRight.load() != 0);
        if (m_app.m_cal.bTouchPadConfiged)
            m_pPointers->SetPadCalibration(m_app.m_cal.pad);
        if (m_app.m_cal.bTouchBoardConfiged)
            m_pPointers->SetBoardCalibration(m_app.m_cal.board);
    }

    if (m_pReceiver) {
        m_pReceiver->InstallUsbDriver(DataDirectory() + QStringLiteral("/UsbDriver"));
        const int opened = m_pReceiver->OpenReceiver();
        if (opened == kOpenMissingAskVersion && m_pDialogs) {
            // The start goes on once the version window is answered, from
            // the event loop; Cancel ends the program.
            m_bStartPending = true;
            m_pDialogs->OpenVersionWindow([this](bool ok) {
                m_bStartPending = false;
                if (m_bShutdownDone)
                    return;
                if (!ok || !ContinueInit())
                    CloseWithoutQuery();
            });
            return 1;
        }
        if (opened != kOpenDone) {
            m_strStartFailure =
                ReceiverPresentOnBus()
                    ? ReceiverAccessAdvice(DataDirectory() + QStringLiteral("/UsbDriver"))
                    : QStringLiteral("%1: no USB receiver (0138:0138) was found. Plug it in and "
                                     "start Pavix again.")
                          .arg(LoadString(IDS_DEVICE_NOT_CONNECTED));
            return 0;
        }
    }
    return ContinueInit();
}

int CKLTrayMenu::ContinueInit() {
    ModifyIcon(-1, StatusTooltip(m_flags.connected.load() != 0));

    if (m_pRecorder) {
        if (!m_pRecorder->Create()) {
            m_strStartFailure = QStringLiteral("the screen recorder could not be created");
            return 0;
        }
        m_bRecorderCreated = true;
    }
    if (m_pTransceiver) {
        if (!m_pTransceiver->Create()) {
            const QString why = m_pTransceiver->LastError();
            m_strStartFailure = QStringLiteral("the pen broadcast could not be created") +
                                (why.isEmpty() ? QString() : QStringLiteral(": ") + why);
            return 0;
        }
        m_bTransceiverCreated = true;
    }
    if (m_pReceiver && !m_pReceiver->StartLink()) {
        m_strStartFailure = QStringLiteral("the receiver's reading thread could not start");
        return 0;
    }

    if (m_app.m_nEdition != 10) {
        // The tray menu has no such items; kept so a menu that has them shows the marks.
        CheckMenuItem(ID_LEFT_CTRL, m_app.m_bLeftCtrl.load() != 0);
        CheckMenuItem(ID_SIMULATE_RIGHT, m_app.m_bSimulateRight.load() != 0);
        CheckMenuItem(ID_HIDE_FLASH, m_app.m_bHideFlash.load() != 0);
        CheckMenuItem(ID_HIDE_TOOL, m_app.m_bHideTool.load() != 0);
    }
    if (m_app.m_nEdition != 7 && m_app.m_nEdition != 10 && !m_app.m_bHideFlash.load() &&
        m_pDialogs) {
        // The tool bar follows once the splash has been clicked away.
        m_pDialogs->OpenSplash([this] { PostCommand(ID_RUN_TOOLBAR); });
        return 1;
    }
    m_bToolBarPosted = true;
    PostCommand(ID_RUN_TOOLBAR);
    return 1;
}

void CKLTrayMenu::OnCommand(unsigned id) {
    // Once the shutdown steps have run, or the start has failed, nothing may
    // start again.
    if (!RefusalNow().isEmpty())
        return;
    if (!RunCommand(id))
        CTrayMenu::OnCommand(id);
}

QString CKLTrayMenu::RefusalNow() const {
    if (m_bShutdownDone)
        return QStringLiteral("Pavix is shutting down");
    if (!m_strStartFailure.isEmpty())
        return QStringLiteral("Pavix did not start (%1)").arg(m_strStartFailure);
    return {};
}

RemoteAnswer CKLTrayMenu::OnRemoteRequest(const RemoteRequest& request) {
    if (const QString why = RefusalNow(); !why.isEmpty())
        return RemoteAnswer::Refused(why);
    switch (request.kind) {
    case RemoteRequest::Command:
        // Run here, from the event loop as a posted command would be, so the
        // answer says it ran.
        if (!RunCommand(static_cast<unsigned>(request.value)))
            return RemoteAnswer::Refused(
                QStringLiteral("Pavix has no command %1").arg(request.value));
        return RemoteAnswer::Taken();
    case RemoteRequest::OverlayLetter:
    case RemoteRequest::OverlayCommand:
        if (request.kind == RemoteRequest::OverlayCommand && !IsOverlayNumber(request.value))
            return RemoteAnswer::Refused(
                QStringLiteral("the overlay has no command %1").arg(request.value));
        if (!m_pOverlay)
            return RemoteAnswer::Refused(QStringLiteral("the overlay is not there yet"));
        if (request.kind == RemoteRequest::OverlayLetter)
            OnOverlayLetter(static_cast<char>(request.value));
        else
            OnOverlayCommand(request.value);
        return RemoteAnswer::Taken();
    case RemoteRequest::SavePages: {
        if (!m_pOverlay)
            return RemoteAnswer::Refused(QStringLiteral("the overlay is not there yet"));
        const QString why = m_pOverlay->SavePagesPdf(request.path);
        return why.isEmpty() ? RemoteAnswer::Taken() : RemoteAnswer::Refused(why);
    }
    default:
        return RemoteAnswer::Refused(QStringLiteral("not a request"));
    }
}

bool CKLTrayMenu::RunCommand(unsigned id) {
    switch (id) {
    case ID_SCREEN_CALIBRATION:
        RunCalibration(false);
        return true;
    case ID_BOARD_CALIBRATION:
        RunCalibration(true);
        return true;
    case ID_CHANNEL:
        RunChannelSetting();
        return true;
    case ID_HELP:
        OpenManual(DataDirectory() + QStringLiteral("/HB4 Manual.pdf"));
        return true;
    case ID_RECORDING_SETTINGS:
        if (m_pRecorder && m_bRecorderCreated)
            m_pRecorder->OpenSettings();
        return true;
    case ID_APP_ABOUT:
        if (m_pDialogs)
            m_pDialogs->OpenAbout();
        return true;
    case ID_APP_EXIT:
        PostMessage(WM_CLOSE, 0, 0);
        return true;
    case ID_RUN_TOOLBAR:
        StartToolBar();
        return true;
    case ID_START_RECORDING:
        if (m_pRecorder && m_bRecorderCreated && !m_pRecorder->IsRecording())
            m_pRecorder->StartRecording();
        return true;
    case ID_STOP_RECORDING:
        if (m_pRecorder && m_bRecorderCreated && m_pRecorder->IsRecording())
            m_pRecorder->StopRecording();
        return true;
    case ID_SHOW_OVERLAY:
        // The overlay is made once and kept; should this come before the
        // tool bar's start, it is made here.
        if (!m_pOverlay && m_createOverlay)
            m_createOverlay();
        if (m_pOverlay)
            m_pOverlay->Show();
        return true;
    case ID_RUN_COMPANION:
        RunCompanion(QStringLiteral("VEZor"));
        return true;
    case ID_HIDE_FLASH:
    case ID_HIDE_TOOL:
    case ID_LEFT_CTRL:
    case ID_SIMULATE_RIGHT:
        ToggleSetting(id);
        return true;
    default:
        if (id >= ID_PEN_SCREEN_FIRST && id <= ID_PEN_SCREEN_LAST) {
            const auto index = static_cast<qsizetype>(id - ID_PEN_SCREEN_FIRST);
            if (index >= m_penScreenChoices.size())
                return false;
            ChoosePenScreen(m_penScreenChoices.at(index));
            return true;
        }
        return false;
    }
}

// Rebuilds the submenu and m_penScreenChoices together. They must stay in step, because an action
// carries only its position as an id and OnCommand looks the name up in that list.
void CKLTrayMenu::FillPenScreenMenu() {
    QMenu* menu = Menu() ? Menu()->findChild<QMenu*>(QStringLiteral("PenScreenMenu")) : nullptr;
    if (!menu)
        return;
    menu->clear();
    m_penScreenChoices = ScreenNames();
    const QScreen* current = PenScreen();
    // Limits the entries to the reserved id range, so that no screen gets an id belonging to
    // another command.
    const qsizetype count = std::min<qsizetype>(m_penScreenChoices.size(),
                                                ID_PEN_SCREEN_LAST - ID_PEN_SCREEN_FIRST + 1);
    for (qsizetype i = 0; i < count; ++i) {
        QAction* action = menu->addAction(m_penScreenChoices.at(i));
        action->setData(ID_PEN_SCREEN_FIRST + static_cast<unsigned>(i));
        action->setCheckable(true);
        action->setChecked(current && current->name() == m_penScreenChoices.at(i));
    }
}

// Choosing the present screen again changes nothing here; the check mark is set anew when the
// submenu next opens.
void CKLTrayMenu::ChoosePenScreen(const QString& name) {
    if (name == m_app.m_strPenScreen)
        return;
    m_app.SetPenScreen(name);
    // Taken again for the new choice, so that the next CheckPenScreen does not compare against the
    // state of the old screen.
    m_bPenScreenMissing = PenScreenMissing();
    ApplyPenScreen();
    FillPenScreenMenu();
}

// Runs from the event loop after a screen was added or removed or the primary changed. It compares
// the last known state with the present one, so the message appears when the screen is lost and
// not at each later signal while it stays away. The geometry is applied in any case, since the
// fallback screen may have changed too.
void CKLTrayMenu::CheckPenScreen() {
    if (m_bShutdownDone)
        return;
    const bool missing = PenScreenMissing();
    const PenScreenEvent event = PenScreenTransition(m_bPenScreenMissing, missing);
    m_bPenScreenMissing = missing;
    if (event == PenScreenEvent::Lost && m_pOverlay) {
        m_pOverlay->ShowMessage(AppTitle(),
                                QStringLiteral("The screen %1 is gone: the pen works on the "
                                               "primary screen until it comes back.")
                                    .arg(PenScreenName()),
                                QString(), kPenScreenMessageMs);
    }
    ApplyPenScreen();
    FillPenScreenMenu();
}

// Drops the old pair of connections before making a new one. ApplyPenScreen calls this each time,
// so without the disconnects every geometry change would add another pair and run the handlers
// more and more often. With no screen nothing is watched until the next call.
void CKLTrayMenu::WatchPenScreen() {
    disconnect(m_penScreenGeometry);
    disconnect(m_penScreenArea);
    QScreen* screen = PenScreen();
    if (!screen)
        return;
    m_penScreenGeometry =
        connect(screen, &QScreen::geometryChanged, this, [this] { ApplyPenScreen(); });
    m_penScreenArea =
        connect(screen, &QScreen::availableGeometryChanged, this, [this] { ApplyPenScreen(); });
}

void CKLTrayMenu::ApplyPenScreen() {
    if (m_bShutdownDone)
        return;
    WatchPenScreen();
    const QSize size = PenScreenSize();
    for (const auto& handler : m_displayHandlers)
        handler(size.width(), size.height());
    // The overlay moves first, so the tool bar is placed beside the new one.
    emit PenScreenNotifier().changed();
    if (m_bToolBarStarted && m_pDialogs) {
        m_pDialogs->StartToolBar(PenWorkArea());
    }
}

void CKLTrayMenu::OnRecordingChanged(bool recording, const QString& text) {
    if (m_bShutdownDone)
        return;
    // While recording, the tooltip carries the recorder's text; afterwards it goes back to the
    // state of the receiver.
    if (recording)
        ModifyIcon(kTrayRecordingIconId, text);
    else
        ModifyIcon(-1, StatusTooltip(m_flags.connected.load() != 0));
}

void CKLTrayMenu::OpenManual(const QString& path) {
    // A missing file or no viewer for it is said the way a failed link is.
    int failure = 0;
    // Checked before the viewer is asked, so a missing manual gets its own error text.
    // m_openManual, when set, replaces the desktop's viewer.
    if (!QFileInfo(path).isFile())
        failure = 2;
    else if (!(m_openManual ? m_openManual(path)
                            : QDesktopServices::openUrl(QUrl::fromLocalFile(path))))
        failure = 31;
    if (failure)
        ShowMessageBox(nullptr, path + QStringLiteral("\n\n") + CLinkLabel::OpenErrorText(failure),
                       AppTitle(), MB_OK | MB_ICONEXCLAMATION);
}

void CKLTrayMenu::OfferWelcome() {
    if (m_app.m_cal.bTouchPadConfiged || m_app.m_cal.bTouchBoardConfiged || !m_app.ShowWelcome())
        return;
    // Types 5 and 6 are touch frames, calibrated as a touch board.
    const std::uint8_t type = m_app.m_byDevType.load();
    const bool frame = type == 5 || type == 6;
    m_pDialogs->OpenWelcome(frame, [this, frame](bool dontShowAgain, bool calibrate) {
        if (dontShowAgain)
            m_app.SetShowWelcome(false);
        if (calibrate && RefusalNow().isEmpty())
            RunCommand(frame ? ID_BOARD_CALIBRATION : ID_SCREEN_CALIBRATION);
    });
}

void CKLTrayMenu::StartToolBar() {
    if (m_bToolBarStarted)
        return;
    m_bToolBarStarted = true;
    // What the tool bar does first: the overlay, created hidden.
    if (!m_pOverlay && m_createOverlay)
        m_createOverlay();
    if (m_pDialogs) {
        m_pDialogs->StartToolBar(PenWorkArea());
        OfferWelcome();
    }
    // A chosen screen missing at start is said now that the overlay can say it.
    if (m_bPenScreenMissing && m_pOverlay) {
        m_bPenScreenMissing = false;
        CheckPenScreen();
    }
}

void CKLTrayMenu::RunCalibration(bool board) {
    if (!m_flags.connected.load()) {
        ShowMessageBox(nullptr, LoadString(IDS_NO_RECEIVER_TO_CALIBRATE), AppTitle(),
                       MB_ICONEXCLAMATION);
        return;
    }
    if (m_flags.busy.load() || !m_pDialogs)
        return;
    // While busy the reading thread sends pen positions to the dialog's
    // client instead of moving the pointer.
    m_flags.busy = 1;
    if (board) {
        m_pDialogs->OpenBoardCalibration([this](bool ok, const BoardCalibration& cal) {
            if (ok && !m_bShutdownDone) {
                QString why;
                const int saved = m_app.SaveBoardCalibration(cal.deviceId, cal.X, cal.Y, &why);
                if (m_pPointers)
                    m_pPointers->SetBoardCalibration(cal);
                TellCalibrationSaved(saved, why);
            }
            m_flags.busy = 0;
        });
    } else {
        m_pDialogs->OpenPadCalibration([this](bool ok, const PadCalibration& cal) {
            if (ok && !m_bShutdownDone) {
                QString why;
                const int saved = m_app.SavePadCalibration(cal.deviceId, cal.X, cal.Y, &why);
                if (m_pPointers)
                    m_pPointers->SetPadCalibration(cal);
                TellCalibrationSaved(saved, why);
            }
            m_flags.busy = 0;
        });
    }
}

void CKLTrayMenu::TellCalibrationSaved(int saved, const QString& why) {
    if (!m_pOverlay)
        return;
    const QString path = QFileInfo(m_app.ConfigPath()).absoluteFilePath();
    m_pOverlay->ShowMessage(LoadString(IDS_MESSAGE_TITLE),
                            saved ? LoadString(IDS_CALIBRATION_SAVED).arg(path)
                                  : LoadString(IDS_CALIBRATION_NOT_SAVED).arg(path, why),
                            QString(), kCalibrationMessageMs);
}

// Shares m_flags.busy with calibration, so the two cannot overlap. The present channel is handed
// to the dialog as its starting value.
void CKLTrayMenu::RunChannelSetting() {
    if (!m_pReceiver || !m_pReceiver->IsOpened() || m_flags.busy.load() || !m_pDialogs)
        return;
    m_flags.busy = 1;
    m_pDialogs->OpenChannelSetting(m_app.m_byChannel.load(), [this](bool ok, std::uint8_t byte) {
        if (m_bShutdownDone)
            return;
        if (ok) {
            m_app.SetChannel(&byte);
            // The new channel is staged before BeginChannelChange below starts the exchange with
            // the device.
            m_pReceiver->SetChannelStaging(byte);
        }
        if (ok && m_pOverlay) {
            m_pOverlay->ShowMessage(LoadString(IDS_MESSAGE_TITLE), LoadString(IDS_CHANNEL_SETTING),
                                    QString(), 0);
            m_pReceiver->BeginChannelChange(); // busy stays until the answer or the time-out
        } else {
            m_flags.busy = 0;
        }
    });
}

void CKLTrayMenu::ToggleSetting(unsigned id) {
    std::atomic<int>* flag = nullptr;
    QString key;
    switch (id) {
    case ID_HIDE_FLASH:
        flag = &m_app.m_bHideFlash;
        key = QStringLiteral("HideFlash");
        break;
    case ID_HIDE_TOOL:
        flag = &m_app.m_bHideTool;
        key = QStringLiteral("HideTool");
        break;
    case ID_LEFT_CTRL:
        flag = &m_app.m_bLeftCtrl;
        key = QStringLiteral("LeftCtrl");
        break;
    default:
        flag = &m_app.m_bSimulateRight;
        key = QStringLiteral("SimulateRight");
        break;
    }
    const int value = flag->load() ? 0 : 1;
    flag->store(value);
    CIniFile(m_app.ConfigPath()).WriteBool(QStringLiteral("Setting"), key, value);
    CheckMenuItem(id, value != 0);
    if ((id == ID_LEFT_CTRL || id == ID_SIMULATE_RIGHT) && m_pPointers)
        m_pPointers->SetSwitches(m_app.m_bLeftCtrl.load() != 0, m_app.m_bSimulateRight.load() != 0);
    if (id == ID_HIDE_TOOL) {
        // Hide keeps the overlay's session: only one that is on comes back.
        // Show would start a new one (with a fresh snapshot) on an overlay
        // that was off.
        if (m_pOverlay && value)
            m_pOverlay->Hide();
        else if (m_pOverlay && m_pOverlay->IsActive())
            m_pOverlay->Show();
        if (m_pDialogs)
            m_pDialogs->ShowToolBar(value == 0);
    }
}

// The companion holds a single-instance lock under its own file name, so one name serves both for
// the check and for the path. It is started detached and does not end with this program.
void CKLTrayMenu::RunCompanion(const QString& name) {
    if (SingleInstance::IsHeldElsewhere(name))
        return; // it runs already
    // Linux programs carry no ".exe"; the companion sits beside us by name.
    const QString path = m_strExeDir + QLatin1Char('/') + name;
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile()) {
        ShowMessageBox(nullptr, LoadString(IDS_PROGRAM_MISSING), AppTitle(), MB_OK);
        return;
    }
    QProcess::startDetached(path, {}, m_strExeDir);
}

// Tells only whether closing is possible at the moment; the question to the user belongs to
// QueryClose.
int CKLTrayMenu::OnQueryClose() {
    return CanExit();
}

// Gives the decision through the callback, at once when closing is refused and otherwise when the
// user answers. A call made while the question is up gets no callback of its own; the first
// caller's receives the answer.
void CKLTrayMenu::QueryClose(std::function<void(bool)> answer) {
    if (!CanExit() || m_bShutdownDone) {
        answer(false);
        return;
    }
    if (m_bAskingExit)
        return; // the question is up already
    m_bAskingExit = true;
    m_pExitQuestion = ShowMessageBox(nullptr, LoadString(IDS_EXIT_QUESTION), AppTitle(),
                                     MB_OKCANCEL | MB_ICONEXCLAMATION | MB_TOPMOST,
                                     [this, answer = std::move(answer)](int result) {
                                         m_bAskingExit = false;
                                         answer(result == IDOK && !m_bShutdownDone);
                                     });
}

void CKLTrayMenu::OnShutdown() {
    StopComponents();
    CTrayMenu::OnShutdown();
}

void CKLTrayMenu::StopComponents() {
    // Nothing may add the icon or say that there is none once we end.
    EndTrayRetry();
    if (!m_bShutdownDone) {
        m_bShutdownDone = true;
        // Open windows go first, without their results; so does a pending
        // exit question (a signal ended us while it was up).
        delete m_pExitQuestion.data();
        m_bAskingExit = false;
        if (m_pDialogs)
            m_pDialogs->CloseAll();
        if (m_pReceiver)
            m_pReceiver->StopLink();
        if (m_pRecorder && m_bRecorderCreated) {
            m_pRecorder->Destroy();
            m_bRecorderCreated = false;
        }
        if (m_pTransceiver && m_bTransceiverCreated) {
            m_pTransceiver->Destroy();
            m_bTransceiverCreated = false;
        }
    }
}

int CKLTrayMenu::OnOtherMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    if (m_pTransceiver && m_bTransceiverCreated && message == m_pTransceiver->RegisteredMessage()) {
        m_pTransceiver->HandleMessage(wParam, lParam);
        return 1;
    }
    // 0 until the media library is loaded: no recorder has posted anything.
    if (m_pRecorder && message != 0 && message == m_pRecorder->RegisteredMessage()) {
        // The two recoverable recorder failures: restart the recording.
        if (wParam == 2 || (wParam == 1 && lParam == 1)) {
            if (m_pRecorder->IsRecording())
                m_pRecorder->StopRecording();
            m_pRecorder->StartRecording();
        }
        return 1;
    }
    switch (message) {
    case WM_DEVICECHANGE:
        if (m_pReceiver)
            m_pReceiver->OnDeviceChange(wParam, lParam);
        return 0;
    case WM_TIMER:
        if (m_pReceiver)
            m_pReceiver->OnTimer(static_cast<unsigned>(wParam));
        return 0;
    case WM_DISPLAYCHANGE: {
        // The message carries the primary's size; a pen on another screen
        // keeps that screen's.
        int width = static_cast<int>(lParam & 0xFFFF);
        int height = static_cast<int>((lParam >> 16) & 0xFFFF);
        if (!PenScreenName().isEmpty() && !PenScreenMissing()) {
            const QSize size = PenScreenSize();
            width = size.width();
            height = size.height();
        }
        for (const auto& handler : m_displayHandlers)
            handler(width, height);
        return 0;
    }
    default:
        return 0;
    }
}

void CKLTrayMenu::SetDevType(int type) {
    // config.ini is written on the UI thread only, so writers never interleave.
    // A repeated type has nothing to write: it is not even queued.
    const auto byte = static_cast<std::uint8_t>(type);
    if (m_app.m_byDevType.load() == byte)
        return;
    QMetaObject::invokeMethod(
        this, [this, byte] { m_app.SetDevType(byte); }, Qt::QueuedConnection);
}

void CKLTrayMenu::SendTrackEventToAllClient(std::uint32_t id, int x, int y, int penDown,
                                            int inRange) {
    // The transceiver is created before the reading thread starts and deleted
    // after it stopped.
    if (m_pTransceiver && m_bTransceiverCreated)
        m_pTransceiver->SendTrackEventToAllClient(id, x, y, penDown, inRange);
}

void CKLTrayMenu::AddDisplayChangeHandler(std::function<void(int, int)> handler) {
    // An empty std::function would throw when called, so it is not kept. Whatever a handler
    // captures must live as long as display changes can reach it.
    if (handler)
        m_displayHandlers.push_back(std::move(handler));
}

// Like OnOverlayCommand, drops the input while there is no overlay and after the shutdown.
void CKLTrayMenu::OnOverlayLetter(char letter) {
    if (m_pOverlay && !m_bShutdownDone)
        m_pOverlay->OnOverlayLetter(QChar::fromLatin1(letter));
}

void CKLTrayMenu::OnOverlayCommand(int number) {
    if (m_pOverlay && !m_bShutdownDone)
        m_pOverlay->OnOverlayCommand(number);
}

} // namespace pavix
