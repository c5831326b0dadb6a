#pragma once
// The desktop portal's ScreenCast and Screenshot interfaces over D-Bus. Each
// portal request answers later through a Response signal; the calls here wait
// for it on a condition variable (never a nested event loop) while a small
// thread of their own receives the signal. Any thread may call them.
#include <QDBusConnection>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <cstdint>
#include <functional>

class QObject;

namespace velora {

// The user's texts for what cannot work.
QString NoPortalText();
// The portal runs, but none of its backends serves the interface.
QString NoScreenCastBackendText();
QString NoScreenshotBackendText();
// Response 1: the user cancelled the consent dialog (for a snapshot: refused it).
QString ConsentRefusedText();
QString ScreenshotRefusedText();
// Response 2: the request ended otherwise (the backend refused or failed).
QString ScreenCastEndedText();
QString ScreenshotEndedText();
QString PortalFailedText(const QString& detail);
QString ScreenshotFailedText(const QString& detail);
QString PortalTimeoutText();
QString ScreenshotTimeoutText();
// Said while a snapshot waits for the user's answer to the desktop's question.
QString ScreenshotAskingText();
// A start asked for while the desktop still waits for the user's consent.
QString PortalPendingText();

struct PortalAnswer {
    enum Status { Ok, Refused, Ended, Failed, NoPortal, NoBackend, TimedOut };
    Status status = Failed;
    QString interface; // the portal interface asked
    QVariantMap results;
    QString detail; // the D-Bus error or the portal's failure
    // The user's text for a status other than Ok.
    QString Text() const;
};

// One portal request: calls method of interface on the portal with args and
// options (a handle token is added), then waits up to timeoutMs for its answer
// (a negative time-out: as long as the request is open, until the portal
// answers or leaves the bus). Setting *cancel (when given) withdraws the
// request within a tenth of a second.
PortalAnswer CallPortalRequest(const QDBusConnection& bus, const QString& interface,
                               const QString& method, const QVariantList& args, QVariantMap options,
                               int timeoutMs, const std::atomic<bool>* cancel = nullptr);

// Whether the portal serves interface on bus: Ok, NoPortal (none can be
// reached or started) or NoBackend (running without it). A portal not yet
// running is started by the bus for the question, which may take a while.
// In PortalPresence.cpp: the program's start-up asks it without loading velora.
PortalAnswer::Status PortalPresence(const QDBusConnection& bus, const QString& interface);
// The same without waiting: answer hears it later on context's thread,
// never inside this call (nor once context has gone).
void AskPortalPresence(const QDBusConnection& bus, const QString& interface, QObject* context,
                       std::function<void(PortalAnswer::Status)> answer);
inline bool PortalOffers(const QDBusConnection& bus, const QString& interface) {
    return PortalPresence(bus, interface) == PortalAnswer::Ok;
}

class PortalScreenCast {
  public:
    explicit PortalScreenCast(QDBusConnection bus = QDBusConnection::sessionBus());
    ~PortalScreenCast();
    PortalScreenCast(const PortalScreenCast&) = delete;
    PortalScreenCast& operator=(const PortalScreenCast&) = delete;

    // Asks to share one monitor, remembered by the portal (restoreToken from
    // an earlier session skips the consent dialog). consentTimeoutMs bounds
    // the wait for the user's answer; setting *cancel ends it early. False
    // with Message() set on failure.
    bool Open(const QString& restoreToken, int consentTimeoutMs,
              const std::atomic<bool>* cancel = nullptr);
    void Close();

    // After a successful Open: the PipeWire connection (the caller owns it
    // once taken), the node to read, its size when the portal said, and the
    // token to keep for the next session (empty when none was given).
    int TakePipeWireFd();
    std::uint32_t Node() const { return m_node; }
    QSize Size() const { return m_size; }
    QString RestoreToken() const { return m_restoreToken; }
    QString Message() const { return m_message; }
    PortalAnswer::Status Status() const { return m_status; }

  private:
    QDBusConnection m_bus;
    QString m_session; // object path of the open session
    int m_fd = -1;
    std::uint32_t m_node = 0;
    QSize m_size;
    QString m_restoreToken;
    QString m_message;
    PortalAnswer::Status m_status = PortalAnswer::Failed;
};

// Where area (in the screens' logical coordinates) lies in a picture of the
// whole desktop (desktop: its logical geometry; picture: the picture's size
// in its own pixels, which a scaled desktop makes larger than its logical
// size). A null desktop means the picture's own size at the origin.
QRect ScreenshotCrop(const QRect& area, const QRect& desktop, const QSize& picture);

// The whole desktop through the Screenshot portal, non-interactive (the
// desktop may still ask the user once whether screenshots are allowed), cut
// to area of desktop (see ScreenshotCrop; a null area keeps the whole
// picture). The picture keeps the portal's pixels; its pixel ratio says how
// many there are to one of area's. Null on failure, with the user's text in
// error when given. Waits as long as the request is open unless timeoutMs
// is not negative; setting *cancel withdraws the request.
QImage PortalScreenshot(const QRect& area, const QRect& desktop, QString* error = nullptr,
                        QDBusConnection bus = QDBusConnection::sessionBus(), int timeoutMs = -1,
                        const std::atomic<bool>* cancel = nullptr);

} // namespace velora
