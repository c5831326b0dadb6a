#include "recording/CRecorderTarget.h"

#include "platform/MessageBox.h"

CRecorderTarget::CRecorderTarget(Handler handler, QObject* parent)
    : QObject(parent), m_handler(std::move(handler)) {}

void CRecorderTarget::PostMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) {
    // Always queued, even from this thread: a post never runs the handler
    // inside the caller.
    QMetaObject::invokeMethod(
        this,
        [this, msg, wParam, lParam] {
            if (m_handler)
                m_handler(msg, wParam, lParam);
        },
        Qt::QueuedConnection);
}

void CRecorderTarget::ShowMessageBox(const QString& text, const QString& caption, unsigned style,
                                     std::function<void(int answer)> done) {
    // Queued even from this thread, so the caller never waits for the user.
    QMetaObject::invokeMethod(
        this,
        [text, caption, style, done = std::move(done)] {
            pavix::ShowMessageBox(nullptr, text, caption, style, done);
        },
        Qt::QueuedConnection);
}

void CRecorderTarget::Tell(const VeloraNotice& notice) {
    if (!m_notices) {
        IVeloraTarget::Tell(notice);
        return;
    }
    QMetaObject::invokeMethod(
        this,
        [this, notice] {
            if (m_notices)
                m_notices(notice);
        },
        Qt::QueuedConnection);
}
