#pragma once
// Snapshots through the Screenshot portal without making the caller wait:
// the request runs on a thread of its own and its answer comes back to the
// caller's thread through its event loop. The UI thread must never wait for
// the desktop, which may take its time or ask the user.
#include <QDBusConnection>
#include <QImage>
#include <QRect>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

class QObject;

namespace velora {

class ScreenshotRequest {
  public:
    using Done = std::function<void(const QImage& picture, const QString& error)>;

    // Answers go to the thread that makes the request object.
    explicit ScreenshotRequest(QDBusConnection bus = QDBusConnection::sessionBus());
    // Withdraws what still runs (its done is not called) and ends its thread.
    ~ScreenshotRequest();
    ScreenshotRequest(const ScreenshotRequest&) = delete;
    ScreenshotRequest& operator=(const ScreenshotRequest&) = delete;

    // Asks for area of desktop (see PortalScreenshot); done hears the picture,
    // or a null one and the user's text, later, never inside this call. Only
    // the newest request answers: one still running is withdrawn. A request
    // still open after AskingAfterMs() is taken to wait for the user's
    // answer to the desktop's question: asking hears that first (when set).
    void Start(const QRect& area, const QRect& desktop, Done done,
               std::function<void()> asking = {});
    void Cancel();
    // Negative: waits as long as the request is open.
    void SetTimeout(int ms) { m_timeoutMs = ms; }
    // A snapshot the desktop takes without asking comes well within this.
    static constexpr int AskingAfterMs() { return 1000; }

  private:
    struct Job {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> cancel;
        std::shared_ptr<std::atomic<bool>> finished;
    };
    // Ends the threads that have finished (all of them: waits for those).
    void Reap(bool all);

    QDBusConnection m_bus;
    int m_timeoutMs = -1;
    std::unique_ptr<QObject> m_receiver; // lives on the answering thread
    std::vector<Job> m_jobs;
};

// The overlay's snapshot hook for a Wayland session: the area's picture from
// the portal, cut from the whole desktop's picture at the desktop's scale.
// done hears it on the thread that made the hook; on failure failed hears the user's
// text (also written to standard error) after done has heard a null picture.
// While the desktop asks the user, asking hears what is asked (once a request).
using LaterGrab =
    std::function<void(const QRect& area, std::function<void(const QImage& picture)> done)>;
LaterGrab PortalGrabLater(std::function<void(const QString& error)> failed,
                          std::function<void(const QString& note)> asking = {},
                          QDBusConnection bus = QDBusConnection::sessionBus(), int timeoutMs = -1);

} // namespace velora
