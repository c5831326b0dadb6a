#include "medialib/PortalSnapshot.h"

#include "medialib/MediaLog.h"
#include "medialib/PortalScreenCast.h"

#include <QGuiApplication>
#include <QObject>
#include <QScreen>
#include <QTimer>

namespace velora {

ScreenshotRequest::ScreenshotRequest(QDBusConnection bus)
    : m_bus(std::move(bus)), m_receiver(std::make_unique<QObject>()) {}

ScreenshotRequest::~ScreenshotRequest() {
    // Cancelling first keeps the join short, since the running requests then stop waiting for the
    // portal.
    Cancel();
    Reap(true);
}

void ScreenshotRequest::Start(const QRect& area, const QRect& desktop, Done done,
                              std::function<void()> asking) {
    Cancel();
    Reap(false);
    Job job;
    job.cancel = std::make_shared<std::atomic<bool>>(false);
    job.finished = std::make_shared<std::atomic<bool>>(false);
    // The receiver outlives every thread (the destructor ends them first),
    // and answers posted to it that have not run yet go with it.
    job.thread = std::thread([bus = m_bus, timeout = m_timeoutMs, receiver = m_receiver.get(),
                              cancel = job.cancel, finished = job.finished, area, desktop,
                              done = std::move(done)] {
        QString error;
        const QImage picture = PortalScreenshot(area, desktop, &error, bus, timeout, cancel.get());
        if (!cancel->load())
            QMetaObject::invokeMethod(
                receiver,
                [cancel, done, picture, error] {
                    if (!cancel->load() && done)
                        done(picture, error);
                },
                Qt::QueuedConnection);
        finished->store(true);
    });
    if (asking)
        // A timer, not a wait: the answer may come before it, and then it says nothing.
        QTimer::singleShot(AskingAfterMs(), m_receiver.get(),
                           [cancel = job.cancel, finished = job.finished, asking] {
                               if (!cancel->load() && !finished->load())
                                   asking();
                           });
    m_jobs.push_back(std::move(job));
}

void ScreenshotRequest::Cancel() {
    for (Job& job : m_jobs)
        job.cancel->store(true);
}

// With all false, threads still running stay in the list, so Start does not block on a withdrawn
// request.
void ScreenshotRequest::Reap(bool all) {
    for (auto it = m_jobs.begin(); it != m_jobs.end();) {
        if (all || it->finished->load()) {
            it->thread.join();
            it = m_jobs.erase(it);
        } else {
            ++it;
        }
    }
}

LaterGrab PortalGrabLater(std::function<void(const QString&)> failed,
                          std::function<void(const QString&)> asking, QDBusConnection bus,
                          int timeoutMs) {
    // Goes, with what still runs, when the last copy of the hook goes.
    auto request = std::make_shared<ScreenshotRequest>(std::move(bus));
    request->SetTimeout(timeoutMs);
    return [request, failed = std::move(failed), asking = std::move(asking)](
               const QRect& area, std::function<void(const QImage&)> done) {
        // The area is in the screens' logical coordinates, the portal's
        // picture in the desktop's pixels.
        QRect desktop;
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            if (const QScreen* screen = QGuiApplication::primaryScreen())
                desktop = screen->virtualGeometry();
        std::function<void()> tellAsking;
        if (asking)
            tellAsking = [asking] { asking(ScreenshotAskingText()); };
        request->Start(
            area, desktop,
            [failed, done](const QImage& picture, const QString& error) {
                if (done)
                    done(picture);
                if (picture.isNull()) {
                    qCWarning(lcRecorderVoice, "%s", qPrintable(error));
                    if (failed)
                        failed(error);
                }
            },
            tellAsking);
    };
}

} // namespace velora
