#include "app/AfterFirstShow.h"

#include <QEvent>
#include <QWidget>
#include <QWindow>

namespace pavix {

AfterFirstShow::AfterFirstShow(QObject* parent) : QObject(parent) {
    m_longestWait.setSingleShot(true);
    connect(&m_longestWait, &QTimer::timeout, this, &AfterFirstShow::Release);
}

void AfterFirstShow::Watch(QWidget* widget) {
    if (m_bReleased || m_pWindow)
        return;
    QWindow* window = widget && widget->isVisible() ? widget->windowHandle() : nullptr;
    if (!window || window->isExposed()) {
        Release();
        return;
    }
    m_pWindow = window;
    window->installEventFilter(this);
    m_longestWait.start(kLongestWaitMs);
}

void AfterFirstShow::Run(std::function<void()> work) {
    if (!work)
        return;
    m_queued.push_back(std::move(work));
    if (m_bReleased && m_queued.size() == 1)
        QMetaObject::invokeMethod(this, &AfterFirstShow::RunQueued, Qt::QueuedConnection);
}

bool AfterFirstShow::eventFilter(QObject* watched, QEvent* event) {
    // Exposed means mapped: the map request has reached the X server.
    if (watched == m_pWindow && event->type() == QEvent::Expose && m_pWindow->isExposed())
        Release();
    return false;
}

void AfterFirstShow::Release() {
    if (m_bReleased)
        return;
    m_bReleased = true;
    m_longestWait.stop();
    if (m_pWindow)
        m_pWindow->removeEventFilter(this);
    // From a turn of its own: the window paints first.
    if (!m_queued.empty())
        QMetaObject::invokeMethod(this, &AfterFirstShow::RunQueued, Qt::QueuedConnection);
}

void AfterFirstShow::RunQueued() {
    // Work may queue more work; that runs in a later turn.
    std::vector<std::function<void()>> work;
    work.swap(m_queued);
    for (auto& w : work)
        w();
}

} // namespace pavix
