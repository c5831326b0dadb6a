#include "app/CPavixApp.h"

#include <algorithm>

#include "app/CIniFile.h"
#include "app/CKLTrayMenu.h"
#include "app/CommandServer.h"
#include "app/ControllerParts.h"
#include "app/SignalWatcher.h"
#include "platform/MessageBox.h"
#include "platform/PlatformLog.h"
#include "platform/PrivateProfile.h"
#include "platform/Profile.h"
#include "platform/ProgramFolders.h"
#include "platform/Screen.h"
#include "platform/SessionKind.h"
#include "platform/StringTable.h"
#include "platform/UinputInjector.h"
#include "platform/XTestInjector.h"

#include <QApplication>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>

namespace pavix {
namespace {

CPavixApp* g_app = nullptr;

const QString kSetting = QStringLiteral("Setting");

QString HexId8(std::uint32_t id) {
    return QStringLiteral("%1").arg(id, 8, 16, QLatin1Char('0')).toUpper();
}

// The keys of one calibration kind: "TouchPad" or "TouchBoard".
struct CalibrationKeys {
    QString kind;
    int points;

    QString Section(std::uint32_t id) const { return kind + QStringLiteral("Cfg_") + HexId8(id); }
    QString X(int i) const { return kind + QStringLiteral("X%1").arg(i); }
    QString Y(int i) const { return kind + QStringLiteral("Y%1").arg(i); }
};
const CalibrationKeys kPadKeys{QStringLiteral("TouchPad"), 4};
const CalibrationKeys kBoardKeys{QStringLiteral("TouchBoard"), 3};

// Points are stored as unsigned decimals and used as signed 32-bit values.
void ReadPoints(CIniFile& ini, const CalibrationKeys& keys, std::uint32_t id, std::int32_t* x,
                std::int32_t* y) {
    const QString section = keys.Section(id);
    for (int i = 0; i < keys.points; ++i) {
        x[i] = static_cast<std::int32_t>(ini.GetUInt(section, keys.X(i), 0, 10));
        y[i] = static_cast<std::int32_t>(ini.GetUInt(section, keys.Y(i), 0, 10));
    }
}

void AddPoints(CIniFile::Batch& batch, const CalibrationKeys& keys, std::uint32_t id,
               const std::int32_t* x, const std::int32_t* y) {
    const QString section = keys.Section(id);
    for (int i = 0; i < keys.points; ++i) {
        batch.AddUInt(section, keys.X(i), static_cast<std::uint32_t>(x[i]), 10);
        batch.AddUInt(section, keys.Y(i), static_cast<std::uint32_t>(y[i]), 10);
    }
}

// The configured flag and the id in "Setting".
void AddConfigured(CIniFile::Batch& batch, const CalibrationKeys& keys, std::uint32_t id) {
    batch.AddString(kSetting, keys.kind + QStringLiteral("Configed"), QStringLiteral("1"));
    batch.AddUInt(kSetting, keys.kind + QStringLiteral("ID"), id, 16);
}

// The record in one replacement of the file: a reader never sees half of it,
// and the calibration costs one flush instead of one a key.
int SaveRecord(CIniFile& ini, const CalibrationKeys& keys, std::uint32_t id, const std::int32_t* x,
               const std::int32_t* y, QString* why) {
    CIniFile::Batch batch(ini);
    AddConfigured(batch, keys, id);
    AddPoints(batch, keys, id, x, y);
    return batch.Commit(why);
}

} // namespace

CPavixApp::CPavixApp() : m_instance(ProgramLockName()) {
    g_app = this;
}

CPavixApp::~CPavixApp() {
    m_pController.reset();
    if (g_app == this)
        g_app = nullptr;
}

CPavixApp* CPavixApp::Instance() {
    return g_app;
}

bool CPavixApp::TakeInstanceLock() {
    return m_instance.Acquire();
}

QString CPavixApp::InstanceLockFailure() const {
    return m_instance.HeldByAnother() ? QString() : m_instance.LastError();
}

int CPavixApp::ReadEditionCode() {
    return CIniFile::ParseInt(LoadString(IDS_EDITION_CODE));
}

int CPavixApp::InitInstance() {
    // COM and GDI+ start-up and the process shutdown level have no
    // counterpart here: Qt needs none of them.
    if (!m_instance.IsHeld())
        return 0;
    // What a killed writer left goes; a live one holds its file locked.
    SweepStaleProfileTemporaries(ProfilePath());
    m_nOnTop = GetProfileInt(QStringLiteral("User"), QStringLiteral("OnTop"), 0);
    m_byTransparency = static_cast<std::uint8_t>(
        GetProfileInt(QStringLiteral("User"), QStringLiteral("Transparency"), 255));
    LoadSettings();
    m_nEdition = ReadEditionCode();

    // Synthesised input goes to the X server through XTest; in a Wayland
    // session XTest reaches only X11 windows, so there it goes to the kernel
    // through uinput. Without either (offscreen runs, no access) the
    // do-nothing injector stays: the pen does nothing rather than something
    // wrong.
    XTestInjector xtest;
    UinputInjector uinput;
    const SessionKind session = IsWaylandSession() ? SessionKind::Wayland : SessionKind::X11;
    const bool useUinput = ChooseInjector(session, m_strInjector) == InjectorKind::Uinput;
    if (useUinput) {
        if (uinput.Open(PenScreenGeometry(), DesktopGeometry()))
            SetInjector(&uinput);
        else
            ReportNoInjector(UinputInjector::AccessAdvice(uinput.LastErrno()));
    } else if (xtest.Open()) {
        xtest.SetScreens(PenScreenGeometry(), DesktopGeometry());
        SetInjector(&xtest);
    }

    int exitCode = 0;
    m_pController = std::make_unique<CKLTrayMenu>(*this);
    CKLTrayMenu* controller = m_pController.get();
    // Display changes reach the handlers with the pen screen's size.
    controller->AddDisplayChangeHandler([&xtest, &uinput, useUinput](int, int) {
        if (useUinput)
            uinput.SetScreens(PenScreenGeometry(), DesktopGeometry());
        else
            xtest.SetScreens(PenScreenGeometry(), DesktopGeometry());
    });

    // SIGTERM, SIGINT and SIGHUP run the Exit steps without the question.
    // Caught before the command socket appears, so that whoever waits for
    // the socket may signal us at once.
    SignalWatcher terminations;
    QObject::connect(&terminations, &SignalWatcher::terminationRequested, controller,
                     [controller](int) { controller->CloseWithoutQuery(); });

    CommandServer server([controller](const RemoteRequest& request) {
        return controller->OnRemoteRequest(request);
    });
    server.Listen();

    // The components go onto the controller before its OnInit, and go only
    // after its shutdown steps have run (on every path out of the loop).
    auto parts = std::make_unique<ControllerParts>(*controller, *this);
    if (controller->OnInit()) {
        exitCode = QApplication::exec();
    } else {
        // Everything but the icon stops, and the lock goes, before we tell:
        // a start meanwhile must not end silently as a second copy, and
        // no one may take us for a running copy.
        server.Close();
        controller->StopComponents();
        m_instance.Release();
        exitCode = ReportFailedStart(*controller);
    }
    parts.reset();
    m_pController.reset();
    SetInjector(nullptr);
    m_instance.Release();
    return exitCode;
}

int CPavixApp::ReportFailedStart(CKLTrayMenu& controller) {
    const QString why = controller.StartFailure().isEmpty() ? QStringLiteral("the start-up failed")
                                                            : controller.StartFailure();
    qCWarning(lcPavix, "%s", qUtf8Printable(why));
    // A user who started us from the menu must see why nothing appeared:
    // the tray's balloon where there is a tray, else a box on a desktop.
    const QString title = LoadString(IDS_APP_TITLE).trimmed();
    if (QSystemTrayIcon* tray = controller.TrayIcon();
        tray && QSystemTrayIcon::supportsMessages()) {
        tray->showMessage(title, why, QSystemTrayIcon::Warning, 8000);
        QTimer::singleShot(8000, qApp, [] { QCoreApplication::exit(1); });
        QApplication::exec();
    } else if (!qEnvironmentVariableIsEmpty("XDG_CURRENT_DESKTOP")) {
        ShowMessageBox(nullptr, why, title, MB_ICONEXCLAMATION,
                       [](int) { QCoreApplication::exit(1); });
        QApplication::exec();
    }
    return 1;
}

void CPavixApp::ReportNoInjector(const QString& why) {
    qCWarning(lcPavix, "%s", qUtf8Printable(why));
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        ShowMessageBox(nullptr, why, LoadString(IDS_APP_TITLE).trimmed(), MB_ICONEXCLAMATION);
}

void CPavixApp::LoadSettings() {
    m_strExeDir = ExeDirectory();
    SweepStaleProfileTemporaries(ConfigIniPath());
    LoadSettingsFrom(ConfigIniPath());
}

void CPavixApp::LoadSettingsFrom(const QString& configPath) {
    m_strConfigPath = configPath;
    CIniFile ini(m_strConfigPath);
    m_strLanguage = ini.GetString(kSetting, QStringLiteral("Language"), QStringLiteral("CHS"));
    m_bLeftCtrl = ini.GetBool(kSetting, QStringLiteral("LeftCtrl"), 1);
    m_bSimulateRight = ini.GetBool(kSetting, QStringLiteral("SimulateRight"), 1);
    m_bHideFlash = ini.GetBool(kSetting, QStringLiteral("HideFlash"), 0);
    m_bHideTool = ini.GetBool(kSetting, QStringLiteral("HideTool"), 0);
    m_bInkSmoothing = ini.GetBool(kSetting, QStringLiteral("InkSmoothing"), 1);
    m_bShowWelcome = ini.GetBool(kSetting, QStringLiteral("ShowWelcome"), 1) != 0;
    m_byChannel =
        static_cast<std::uint8_t>(ini.GetUInt(kSetting, QStringLiteral("Channel%1").arg(1), 6, 10));
    m_byDevType =
        static_cast<std::uint8_t>(ini.GetUInt(kSetting, QStringLiteral("DevType"), 0, 10));
    m_strPenScreen = ini.GetString(kSetting, QStringLiteral("PenScreen"), QString()).trimmed();
    m_strInjector = ini.GetString(kSetting, QStringLiteral("Injector"), QString()).trimmed();
    SetPenScreenName(m_strPenScreen);

    m_cal.bTouchPadConfiged = ini.GetBool(kSetting, QStringLiteral("TouchPadConfiged"), 0);
    m_cal.pad.deviceId = ini.GetUInt(kSetting, QStringLiteral("TouchPadID"), 0, 16);
    LoadPadCalibration(m_cal.pad.deviceId);
    m_cal.bTouchBoardConfiged = ini.GetBool(kSetting, QStringLiteral("TouchBoardConfiged"), 0);
    m_cal.board.deviceId = ini.GetUInt(kSetting, QStringLiteral("TouchBoardID"), 0, 16);
    LoadBoardCalibration(m_cal.board.deviceId);
}

void CPavixApp::SetChannel(const std::uint8_t* channel) {
    if (!channel)
        return;
    m_byChannel = channel[0];
    CIniFile(m_strConfigPath)
        .WriteUInt(kSetting, QStringLiteral("Channel%1").arg(1), channel[0], 10);
}

void CPavixApp::SetDevType(std::uint8_t type) {
    // The receiver repeats its type (on every open, and a frame may resend
    // it); each write replaces and syncs the file on the UI thread.
    if (m_byDevType.exchange(type) == type)
        return;
    CIniFile(m_strConfigPath).WriteUInt(kSetting, QStringLiteral("DevType"), type, 10);
}

void CPavixApp::SetShowWelcome(bool show) {
    m_bShowWelcome = show;
    CIniFile(m_strConfigPath).WriteBool(kSetting, QStringLiteral("ShowWelcome"), show ? 1 : 0);
}

void CPavixApp::SetPenScreen(const QString& name) {
    m_strPenScreen = name;
    SetPenScreenName(name);
    CIniFile(m_strConfigPath).WriteString(kSetting, QStringLiteral("PenScreen"), name);
}

void CPavixApp::LoadPadCalibration(std::uint32_t id) {
    if (id == 0)
        return;
    CIniFile ini(m_strConfigPath);
    ReadPoints(ini, kPadKeys, id, m_cal.pad.X, m_cal.pad.Y);
    LoadPenValues(ini, kPadKeys.Section(id));
    CIniFile::Batch batch(ini);
    AddConfigured(batch, kPadKeys, id);
    batch.Commit();
}

void CPavixApp::LoadBoardCalibration(std::uint32_t id) {
    if (id == 0)
        return;
    CIniFile ini(m_strConfigPath);
    ReadPoints(ini, kBoardKeys, id, m_cal.board.X, m_cal.board.Y);
    LoadPenValues(ini, kBoardKeys.Section(id));
    CIniFile::Batch batch(ini);
    AddConfigured(batch, kBoardKeys, id);
    batch.Commit();
}

void CPavixApp::LoadPenValues(CIniFile& ini, const QString& section) {
    m_cal.nPenColor = ini.GetInt(section, QStringLiteral("PenColor"), 255);
    m_cal.nPenWeight = ini.GetInt(section, QStringLiteral("PenWeight"), 8);
}

int CPavixApp::SavePadCalibration(std::uint32_t id, const std::int32_t x[4],
                                  const std::int32_t y[4], QString* why) {
    m_cal.pad.deviceId = id;
    std::copy_n(x, 4, m_cal.pad.X);
    std::copy_n(y, 4, m_cal.pad.Y);
    m_cal.bTouchPadConfiged = 1;
    CIniFile ini(m_strConfigPath);
    return SaveRecord(ini, kPadKeys, id, x, y, why);
}

int CPavixApp::SaveBoardCalibration(std::uint32_t id, const std::int32_t x[3],
                                    const std::int32_t y[3], QString* why) {
    m_cal.board.deviceId = id;
    std::copy_n(x, 3, m_cal.board.X);
    std::copy_n(y, 3, m_cal.board.Y);
    m_cal.bTouchBoardConfiged = 1;
    CIniFile ini(m_strConfigPath);
    return SaveRecord(ini, kBoardKeys, id, x, y, why);
}

} // namespace pavix
