#pragma once
// Tells a single click on the tray icon from a double click. The icon
// reports the first press of a double click as a click; opening the menu at
// once would let the menu take the second press, so the double click never
// came. A left click therefore opens the menu only when no second click
// follows within the double-click interval; a right click opens it at once.
#include <QObject>
#include <QSystemTrayIcon>

#include <functional>

class QTimer;

namespace pavix {

class TrayClicks : public QObject {
    Q_OBJECT
  public:
    struct Handlers {
        std::function<void()> leftClick;   // after the interval, with no second click
        std::function<void()> rightClick;  // at once
        std::function<void()> doubleClick; // at once
    };
    // intervalMs < 0: the desktop's double-click interval.
    explicit TrayClicks(Handlers handlers, int intervalMs = -1, QObject* parent = nullptr);

    void OnActivated(QSystemTrayIcon::ActivationReason reason);
    bool LeftClickPending() const;

  private:
    Handlers m_handlers;
    QTimer* m_pLeftClick;
};

} // namespace pavix
