#pragma once
// The application object: single instance, the configuration record loaded
// from config.ini, the clock tool's profile values, the edition code, and
// the controller's life from OnInit to the end of the event loop.
#include "platform/SingleInstance.h"
#include "pointer/CalibrationRecords.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>

namespace pavix {

class CIniFile;
class CKLTrayMenu;

// Calibration part of the configuration record.
struct CalibrationConfig {
    int bTouchPadConfiged = 0;
    PadCalibration pad;
    int bTouchBoardConfiged = 0;
    BoardCalibration board;
    int nPenColor = 255;
    int nPenWeight = 8;
};

class CPavixApp {
  public:
    CPavixApp();
    ~CPavixApp();
    CPavixApp(const CPavixApp&) = delete;
    CPavixApp& operator=(const CPavixApp&) = delete;

    // The one application object, or null before it exists.
    static CPavixApp* Instance();

    // Start-up step of the lock "KELO-Pavix"; false when another copy runs
    // or the lock cannot be made (InstanceLockFailure then says why).
    bool TakeInstanceLock();
    // Empty when the lock failed only because another copy holds it.
    QString InstanceLockFailure() const;
    // The rest of the start-up, the event loop and the end. Needs a
    // QApplication and the instance lock; returns the process exit code.
    int InitInstance();

    // Reads config.ini from its usual place; LoadSettingsFrom reads a given file.
    void LoadSettings();
    void LoadSettingsFrom(const QString& configPath);
    const QString& ConfigPath() const { return m_strConfigPath; }

    void SetChannel(const std::uint8_t* channel);
    // Stores the type; writes config.ini only when it changes.
    void SetDevType(std::uint8_t type);
    // The pen's screen by name (empty: the primary); kept in config.ini and
    // handed to the screen layer.
    void SetPenScreen(const QString& name);
    // The first-run guide's "Don't show again", kept as [Setting] ShowWelcome.
    bool ShowWelcome() const { return m_bShowWelcome; }
    void SetShowWelcome(bool show);

    // Per-device calibration sections; see the file layout in config.ini.
    void LoadPadCalibration(std::uint32_t id);
    void LoadBoardCalibration(std::uint32_t id);
    // 1 when config.ini took the record; otherwise why says what stopped it
    // (the record is still in use until the program ends).
    int SavePadCalibration(std::uint32_t id, const std::int32_t x[4], const std::int32_t y[4],
                           QString* why = nullptr);
    int SaveBoardCalibration(std::uint32_t id, const std::int32_t x[3], const std::int32_t y[3],
                             QString* why = nullptr);

    // Decimal value of IDS_EDITION_CODE, leading-number parse.
    static int ReadEditionCode();

    // The configuration record. Flags the reading thread reads are atomic.
    QString m_strExeDir;
    QString m_strLanguage = QStringLiteral("CHS");
    std::atomic<std::uint8_t> m_byChannel{6};
    std::atomic<std::uint8_t> m_byDevType{0};
    std::atomic<int> m_bSimulateRight{1};
    std::atomic<int> m_bLeftCtrl{1};
    std::atomic<int> m_bHideFlash{0};
    std::atomic<int> m_bHideTool{0};
    // "[Setting] InkSmoothing": 0 draws the overlay's ink as the pen moved.
    int m_bInkSmoothing = 1;
    QString m_strPenScreen;
    bool m_bShowWelcome = true;
    // "[Setting] Injector": "xtest" or "uinput" forces one, else the session's own.
    QString m_strInjector;
    CalibrationConfig m_cal;

    // Values the clock tool reads; fixed after start-up.
    QString m_strClockText;
    std::uint8_t m_byTransparency = 255;
    int m_nOnTop = 0;
    int m_nClockValue = 0;
    int m_nClockX = -9999999;
    int m_nClockY = -9999999;

    int m_nEdition = 0;

    CKLTrayMenu* Controller() const { return m_pController.get(); }

  private:
    void LoadPenValues(CIniFile& ini, const QString& section);
    // Says why the start failed (standard error, and the desktop); the exit code.
    static int ReportFailedStart(CKLTrayMenu& controller);
    // Says once, on standard error and in a box, why the pen cannot move the pointer.
    static void ReportNoInjector(const QString& why);
    QString m_strConfigPath;
    SingleInstance m_instance;
    std::unique_ptr<CKLTrayMenu> m_pController;
};

} // namespace pavix
