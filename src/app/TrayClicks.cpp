/*
 * Sorts tray icon activations into left, right and double clicks. A click only starts a timer, and
 * the left handler runs when it expires; a double or right click stops the timer and acts at once.
 */
#include "app/TrayClicks.h"

#include <QGuiApplication>
#include <QStyleHints>
#include <QTimer>

namespace pavix {

TrayClicks::TrayClicks(Handlers handlers, int intervalMs, QObject* parent)
    : QObject(parent), m_handlers(std::move(handlers)), m_pLeftClick(new QTimer(this)) {
    m_pLeftClick->setSingleShot(true);
    // 0 is kept as given: the left click then waits only for the event loop.
    m_pLeftClick->setInterval(
        intervalMs >= 0 ? intervalMs : QGuiApplication::styleHints()->mouseDoubleClickInterval());
    connect(m_pLeftClick, &QTimer::timeout, this, [this] {
        if (m_handlers.leftClick)
            m_handlers.leftClick();
    });
}

void TrayClicks::OnActivated(QSystemTrayIcon::ActivationReason reason) {
    switch (reason) {
    case QSystemTrayIcon::Trigger:
        // The second press of a double click comes as a click too: wait on.
        m_pLeftClick->start();
        break;
    case QSystemTrayIcon::DoubleClick:
        // With 400 ms, clicks at 0 and 150 move the end to 550; a double click reported before
        // then cancels the left click.
        m_pLeftClick->stop();
        if (m_handlers.doubleClick)
            m_handlers.doubleClick();
        break;
    case QSystemTrayIcon::Context:
        m_pLeftClick->stop();
        if (m_handlers.rightClick)
            m_handlers.rightClick();
        break;
    default:
        break;
    }
}

bool TrayClicks::LeftClickPending() const {
    return m_pLeftClick->isActive();
}

} // namespace pavix
