/*
 * Shows an icon in the notification area, pops up its menu and turns clicks, menu choices, timer
 * ticks and screen changes into numbered messages for WindowProc. WindowProc hands each message to
 * a handler, several of them virtual so that a derived controller can take over. PostMessage
 * queues a message and SendMessage waits for its result, which lets other threads in. Closing runs
 * from OnClose through QueryClose to OnShutdown, which drops icon and menu, then to DestroyWindow,
 * which stops the timers and posts the quit. m_bRemoved and m_bDestroyed record these two steps,
 * so repeating them does nothing.
 */
#include "app/CTrayMenu.h"

#include "app/AppResources.h"
#include "app/TrayClicks.h"
#include "platform/CommandIds.h"
#include "platform/MessageBox.h"
#include "platform/PlatformLog.h"
#include "platform/WindowMessages.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QSessionManager>
#include <QSystemTrayIcon>
#include <QThread>
#include <QTimer>
#include <QWidget>

namespace pavix {

namespace {
// The log gets the text in any case. The box needs a desktop session: XDG_CURRENT_DESKTOP must be
// set and the platform must not be offscreen, so a bare X server without that variable gets the
// log line alone.
void SayNoTray() {
    const QString why = QStringLiteral(
        "Pavix has no tray icon: this desktop shows no notification area (on GNOME, the "
        "AppIndicator extension adds one). Pavix keeps running; reach it through its tool bar "
        "or with pavix --command ID.");
    qCInfo(lcPavix, "%s", qUtf8Printable(why));
    if (!qEnvironmentVariableIsEmpty("XDG_CURRENT_DESKTOP") &&
        QGuiApplication::platformName() != QLatin1String("offscreen"))
        ShowMessageBox(nullptr, why, QStringLiteral("Pavix"), MB_ICONINFORMATION);
}
} // namespace

CTrayMenu::CTrayMenu(int trayIconId, int menuId, int defaultPos)
    : m_nTrayIconId(trayIconId), m_nShownIconId(trayIconId), m_nMenuId(menuId),
      m_nDefaultPos(defaultPos) {
    m_pWnd = std::make_unique<QWidget>();
    m_pWnd->setObjectName(QString::fromLatin1(kHiddenWindowTitle));
    m_pWnd->setWindowTitle(QString::fromLatin1(kHiddenWindowTitle));
    m_pWnd->resize(200, 200);

    m_pMenu = LoadMenuResource(m_nMenuId);
    if (m_pMenu) {
        // Commands arrive after the popup has closed, as posted messages would.
        connect(m_pMenu.get(), &QMenu::triggered, this, [this](QAction* action) {
            // An item whose data is empty or no number gives 0, which stands for no command and
            // posts nothing.
            if (const unsigned id = action->data().toUInt())
                PostCommand(id);
        });
    }

    // The cast gives null under a plain QCoreApplication, which has no screens or session to
    // watch.
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        WatchPrimaryScreen(QGuiApplication::primaryScreen());
        connect(gui, &QGuiApplication::primaryScreenChanged, this, [this](QScreen* s) {
            WatchPrimaryScreen(s);
            if (s)
                WindowProc(WM_DISPLAYCHANGE, 32,
                           (static_cast<std::intptr_t>(s->size().height()) << 16) |
                               s->size().width());
        });
        // The session is ending: treat it as a shutdown query.
        connect(gui, &QGuiApplication::commitDataRequest, this,
                [this](QSessionManager&) { WindowProc(WM_QUERYENDSESSION, 0, 0); });
    }

    // m_bRemoved starts as 1, so ShowIcon and OnShutdown do nothing before this point. From here
    // on, 0 means that icon and menu still have to be taken down.
    m_bRemoved = 0;
}

void CTrayMenu::ShowIcon() {
    if (m_bRemoved || m_pTray || m_pTrayRetry)
        return;
    // Without a notification area (a bare X server, or a panel that starts
    // after us) the program runs on without its icon and looks again now
    // and then; commands still reach it from other programs.
    if (!AddIcon()) {
        m_pTrayRetry = new QTimer(this);
        // The connection keeps its own copy of the lambda, so said lasts from one tick to the
        // next. The timer is only stopped, not deleted, because this code runs inside its timeout
        // signal.
        connect(m_pTrayRetry, &QTimer::timeout, this, [this, said = false]() mutable {
            if (m_bRemoved || AddIcon()) {
                m_pTrayRetry->stop();
                return;
            }
            // Still none after the first wait: no panel is coming (GNOME
            // shows no tray without its AppIndicator extension). Said once.
            if (!said) {
                // Set before the message, so that ticks arriving while a box is open cannot bring
                // up a second one.
                said = true;
                SayNoTray();
            }
        });
        m_pTrayRetry->start(kTrayRetryMs);
    }
}

CTrayMenu::~CTrayMenu() {
    // Does nothing if the shutdown has already run. The timers have no parent and are deleted by
    // hand below; the QObject destructor takes the children m_pClicks and m_pTrayRetry.
    CTrayMenu::OnShutdown();
    for (auto& [id, timer] : m_timers)
        delete timer;
}

void CTrayMenu::WatchPrimaryScreen(QScreen* screen) {
    // Only the primary screen's size reaches the pointers: the old primary's
    // later changes must not.
    disconnect(m_primaryGeometry);
    // With no primary screen the old link is already cut, and the next primaryScreenChanged makes
    // a new one.
    if (!screen)
        return;
    m_primaryGeometry = connect(screen, &QScreen::geometryChanged, this, [this](const QRect& r) {
        // Height goes into the upper 16 bits and width into the lower: 1920 x 1080 gives 1080 <<
        // 16 | 1920, which is 0x04380780. The masks keep one value from spilling into the other.
        const auto packed =
            static_cast<std::intptr_t>((static_cast<std::uint32_t>(r.height() & 0xFFFF) << 16) |
                                       static_cast<std::uint32_t>(r.width() & 0xFFFF));
        PostMessage(WM_DISPLAYCHANGE, 32, packed);
    });
}

void CTrayMenu::OnCommand(unsigned id) {
    // The exit command is posted as WM_CLOSE, so the close question starts only after this command
    // has been handled.
    if (id == ID_APP_EXIT)
        PostMessage(WM_CLOSE, 0, 0);
}

bool CTrayMenu::LookingForTray() const {
    return m_pTrayRetry && m_pTrayRetry->isActive();
}

void CTrayMenu::EndTrayRetry() {
    if (m_pTrayRetry)
        m_pTrayRetry->stop();
}

void CTrayMenu::OnShutdown() {
    if (m_bRemoved)
        return;
    // The search must end before the icon goes, or a later tick could add it again.
    EndTrayRetry();
    DeleteIcon();
    m_pMenu.reset();
    m_bRemoved = 1;
}

int CTrayMenu::OnOtherMessage(unsigned, std::uintptr_t, std::intptr_t) {
    return 1;
}

bool CTrayMenu::AddIcon() {
    if (m_pTray)
        return true;
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return false;
    // With the look and tooltip asked for while there was no icon.
    m_pTray = new QSystemTrayIcon(LoadIconResource(m_nShownIconId), this);
    if (!m_strTooltip.isEmpty())
        m_pTray->setToolTip(m_strTooltip);
    // The click handler is made once and outlives the icon: DeleteIcon leaves it, and a new icon
    // is only connected to it again. Each callback brings one mouse message into WindowProc as
    // lParam.
    if (!m_pClicks) {
        const auto tell = [this](unsigned mouseMessage) {
            return [this, mouseMessage] {
                WindowProc(kTrayCallbackMessage, m_nTrayIconId, mouseMessage);
            };
        };
        m_pClicks = new TrayClicks({tell(WM_LBUTTONUP), tell(WM_RBUTTONUP), tell(WM_LBUTTONDBLCLK)},
                                   -1, this);
    }
    connect(m_pTray, &QSystemTrayIcon::activated, m_pClicks, &TrayClicks::OnActivated);
    m_pTray->show();
    return true;
}

bool CTrayMenu::DeleteIcon() {
    if (!m_pTray)
        return false;
    m_pTray->hide();
    delete m_pTray;
    m_pTray = nullptr;
    return true;
}

bool CTrayMenu::ModifyIcon(int iconId, const QString& tooltip) {
    // -1 goes back to the icon given to the constructor. Look and tooltip are stored even without
    // an icon, for AddIcon to use later; an empty tooltip keeps the former one, and a long one is
    // cut to 127 characters.
    m_nShownIconId = iconId == -1 ? m_nTrayIconId : iconId;
    if (!tooltip.isEmpty())
        m_strTooltip = tooltip.left(127);
    if (!m_pTray)
        return false;
    m_pTray->setIcon(LoadIconResource(m_nShownIconId));
    if (!tooltip.isEmpty())
        m_pTray->setToolTip(m_strTooltip);
    return true;
}

std::intptr_t CTrayMenu::WindowProc(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    // Messages still queued when the window went away end here, so no handler sees them.
    if (m_bDestroyed)
        return 0;
    switch (message) {
    case WM_CLOSE:
        OnClose();
        return 0;
    case WM_QUERYENDSESSION:
        return OnQueryEndSession(lParam != 0);
    case WM_COMMAND:
        // Only the low 16 bits carry the command: a wParam of 0x10005 arrives as command 5.
        OnCommand(static_cast<unsigned>(wParam & 0xFFFF));
        return 0;
    case kTrayCallbackMessage:
        OnTrayCallback(static_cast<unsigned>(lParam));
        return 0;
    default:
        return OnOtherMessage(message, wParam, lParam) ? 1 : 0;
    }
}

void CTrayMenu::PostMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    // The values are captured by copy, since the caller has long returned when the call runs. Even
    // from the UI thread it waits for the event loop, and Qt drops it if this object is destroyed
    // first.
    QMetaObject::invokeMethod(
        this, [this, message, wParam, lParam] { WindowProc(message, wParam, lParam); },
        Qt::QueuedConnection);
}

std::intptr_t CTrayMenu::SendMessage(unsigned message, std::uintptr_t wParam,
                                     std::intptr_t lParam) {
    // A blocking queued call to one's own thread would deadlock, so the UI thread calls straight
    // in. Other threads wait below, which is why the lambda may hold references to their locals;
    // the UI event loop must be running to answer them.
    if (QThread::currentThread() == thread())
        return WindowProc(message, wParam, lParam);
    std::intptr_t result = 0;
    QMetaObject::invokeMethod(
        this, [&] { result = WindowProc(message, wParam, lParam); }, Qt::BlockingQueuedConnection);
    return result;
}

void CTrayMenu::PostCommand(unsigned id) {
    PostMessage(WM_COMMAND, id, 0);
}

void CTrayMenu::SetTimer(unsigned id, int ms) {
    // Timers belong to the UI thread; the reading thread's requests are queued.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this, id, ms] { SetTimer(id, ms); }, Qt::QueuedConnection);
        return;
    }
    // The reference is to the map's own slot, so the new timer is stored there. A known id keeps
    // its timer, and start() on a running one begins the wait anew with the new interval.
    QTimer*& timer = m_timers[id];
    if (!timer) {
        timer = new QTimer;
        connect(timer, &QTimer::timeout, this, [this, id] { WindowProc(WM_TIMER, id, 0); });
    }
    timer->start(ms);
}

void CTrayMenu::KillTimer(unsigned id) {
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this, id] { KillTimer(id); }, Qt::QueuedConnection);
        return;
    }
    // The timer is stopped but stays in the map for the next SetTimer. An unknown id is ignored.
    const auto it = m_timers.find(id);
    if (it != m_timers.end() && it->second)
        it->second->stop();
}

bool CTrayMenu::IsTimerActive(unsigned id) const {
    // Reads the map without changing threads, so it belongs on the UI thread like the code that
    // fills it.
    const auto it = m_timers.find(id);
    return it != m_timers.end() && it->second && it->second->isActive();
}

bool CTrayMenu::CheckMenuItem(unsigned id, bool checked) {
    if (!m_pMenu)
        return false;
    // Searches the top level only, not submenus, and stops at the first match. setChecked does not
    // emit triggered, so setting the mark posts no command.
    for (QAction* action : m_pMenu->actions()) {
        if (action->data().toUInt() == id) {
            action->setCheckable(true);
            action->setChecked(checked);
            return true;
        }
    }
    return false;
}

void CTrayMenu::CloseWithoutQuery() {
    if (m_bDestroyed)
        return;
    OnShutdown();
    DestroyWindow();
}

QAction* CTrayMenu::ActionAt(int position) const {
    if (!m_pMenu)
        return nullptr;
    // Positions count from 0 and include separators, as QMenu lists them among its actions.
    const auto actions = m_pMenu->actions();
    return position >= 0 && position < actions.size() ? actions[position] : nullptr;
}

unsigned CTrayMenu::DefaultCommand() const {
    QAction* action = ActionAt(m_nDefaultPos);
    return action ? action->data().toUInt() : 0;
}

void CTrayMenu::PostQuitMessage(int code) {
    // Queued on the application object rather than on this one, so the quit still arrives if the
    // controller is gone by then. exit() has no effect before the event loop runs, and the queue
    // holds it until it does.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [code] { QCoreApplication::exit(code); },
        Qt::QueuedConnection);
}

void CTrayMenu::DestroyWindow() {
    if (m_bDestroyed)
        return;
    // Set before the window closes, so that messages caused by the closing are already turned
    // away.
    m_bDestroyed = true;
    for (auto& [id, timer] : m_timers)
        timer->stop();
    m_pWnd->close();
    PostQuitMessage(0);
}

void CTrayMenu::OnClose() {
    // The base QueryClose answers before it returns, while a derived one may keep the callback and
    // answer later. A refusal leaves everything as it was.
    QueryClose([this](bool allow) {
        // The answer may come after a signal already closed everything.
        if (!allow || m_bDestroyed)
            return;
        OnShutdown();
        DestroyWindow();
    });
}

std::intptr_t CTrayMenu::OnQueryEndSession(bool logoff) {
    // Without the logoff flag the quit is posted at once, with no close question. The result 1
    // agrees to the session's end either way.
    if (!logoff)
        PostQuitMessage(0);
    return 1;
}

void CTrayMenu::OnTrayCallback(unsigned mouseMessage) {
    switch (mouseMessage) {
    case WM_LBUTTONUP:
    case WM_RBUTTONUP: {
        QAction* def = ActionAt(m_nDefaultPos);
        if (!def)
            return;
        // A single click of either button opens the menu. The fonts are set afresh each time, so
        // that only the default item is bold.
        m_pMenu->setDefaultAction(def);
        for (QAction* action : m_pMenu->actions()) {
            QFont font = action->font();
            font.setBold(action == def);
            action->setFont(font);
        }
        m_pMenu->popup(QCursor::pos());
        break;
    }
    case WM_LBUTTONDBLCLK:
        if (const unsigned id = DefaultCommand())
            SendMessage(WM_COMMAND, id, 0);
        break;
    default:
        break;
    }
}

} // namespace pavix
