#include "widgets/TessaroTargetQt.h"

#include <QCoreApplication>
#include <QThread>

namespace pavix {

TessaroTargetQt::TessaroTargetQt(Handler handler, QObject* parent)
    : QObject(parent), m_handler(std::move(handler)) {}

TessaroTargetQt::~TessaroTargetQt() {
    Retire();
}

bool TessaroTargetQt::OnOwnerThread() const {
    return QThread::currentThread() == thread();
}

std::intptr_t TessaroTargetQt::SendMessage(unsigned msg, std::uintptr_t wParam,
                                           std::intptr_t lParam) {
    if (!m_bAlive.load() || !m_handler)
        return 0;
    if (OnOwnerThread())
        return m_handler(msg, wParam, lParam);
    std::intptr_t result = 0;
    // The message's bytes belong to the queue until we return, so this must
    // block; the owner pumps its events whenever it waits for the listener.
    QMetaObject::invokeMethod(
        this,
        [&] {
            if (m_bAlive.load())
                result = m_handler(msg, wParam, lParam);
        },
        Qt::BlockingQueuedConnection);
    return result;
}

int TessaroTargetQt::PostMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) {
    if (!m_bAlive.load() || !m_handler)
        return 0;
    return QMetaObject::invokeMethod(
               this,
               [this, msg, wParam, lParam] {
                   if (m_bAlive.load())
                       m_handler(msg, wParam, lParam);
               },
               Qt::QueuedConnection)
               ? 1
               : 0;
}

void TessaroTargetQt::PumpMessages() {
    if (OnOwnerThread())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

} // namespace pavix
