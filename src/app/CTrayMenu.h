#pragma once
// A tray icon with a popup menu, owned by a hidden window that is never
// shown. Everything the window receives goes through WindowProc to the
// virtual handlers, as messages to a window would; other threads reach it
// with PostMessage (queued) or SendMessage (blocks until handled).
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

class QMenu;
class QSystemTrayIcon;
class QTimer;
class QWidget;
class QAction;
class QScreen;

namespace pavix {

class TrayClicks;

// Title (and class) of the hidden window; other programs look for it.
inline const char* kHiddenWindowTitle = "ZUZOVE Device Driver";
constexpr unsigned kTrayCallbackMessage = 0x402;

class CTrayMenu : public QObject {
    Q_OBJECT
  public:
    CTrayMenu(int trayIconId, int menuId, int defaultPos);
    ~CTrayMenu() override;

    virtual int OnInit() { return 1; }
    virtual void OnCommand(unsigned id);
    virtual int OnQueryClose() { return CanExit(); }
    // The close question without waiting: answer(true) lets the close go on.
    // The base answers OnQueryClose() at once; a controller that asks the
    // user answers later, from the event loop.
    virtual void QueryClose(std::function<void(bool allow)> answer) { answer(OnQueryClose() != 0); }
    virtual int CanExit() { return 1; }
    virtual void OnShutdown();
    virtual int OnOtherMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam);

    // The icon in the notification area, or the search for one; until then
    // ModifyIcon only remembers what the icon is to show.
    void ShowIcon();
    bool AddIcon();
    bool DeleteIcon();
    bool ModifyIcon(int iconId, const QString& tooltip);

    // The window procedure: dispatches one message on the UI thread.
    std::intptr_t WindowProc(unsigned message, std::uintptr_t wParam, std::intptr_t lParam);
    // Thread-safe ways in.
    void PostMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam);
    std::intptr_t SendMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam);
    void PostCommand(unsigned id);

    // Window timers; each tick arrives as WM_TIMER with the id. Calls from
    // other threads are queued to the UI thread.
    void SetTimer(unsigned id, int ms);
    void KillTimer(unsigned id);
    bool IsTimerActive(unsigned id) const;

    // Check mark of a menu item by command id; false when the menu has no such item.
    bool CheckMenuItem(unsigned id, bool checked);

    // Shutdown steps without the question (signals): OnShutdown, then the
    // window goes and the quit is posted.
    void CloseWithoutQuery();

    // Without a notification area the icon is looked for again now and
    // then; EndTrayRetry stops that (the program is ending).
    bool LookingForTray() const;
    void EndTrayRetry();

    QWidget* HiddenWindow() const { return m_pWnd.get(); }
    QMenu* Menu() const { return m_pMenu.get(); }
    QSystemTrayIcon* TrayIcon() const { return m_pTray; }
    bool IsRemoved() const { return m_bRemoved != 0; }
    bool IsWindowDestroyed() const { return m_bDestroyed; }
    int DefaultPosition() const { return m_nDefaultPos; }
    // The command of the item at the default position of the popup, 0 if none.
    unsigned DefaultCommand() const;

  protected:
    // Ends the event loop with code; tests watch it instead.
    virtual void PostQuitMessage(int code);
    void DestroyWindow();

  private:
    void OnClose();
    void WatchPrimaryScreen(QScreen* screen);
    std::intptr_t OnQueryEndSession(bool logoff);
    void OnTrayCallback(unsigned mouseMessage);
    void BuildMenu();
    QAction* ActionAt(int position) const;

    std::unique_ptr<QWidget> m_pWnd;
    std::unique_ptr<QMenu> m_pMenu;
    QSystemTrayIcon* m_pTray = nullptr;
    TrayClicks* m_pClicks = nullptr;
    QTimer* m_pTrayRetry = nullptr;
    static constexpr int kTrayRetryMs = 5000;
    int m_bRemoved = 1;
    int m_nTrayIconId;
    int m_nShownIconId;
    QString m_strTooltip;
    int m_nMenuId;
    int m_nDefaultPos;
    bool m_bDestroyed = false;
    std::map<unsigned, QTimer*> m_timers;
    QMetaObject::Connection m_primaryGeometry;
};

} // namespace pavix
