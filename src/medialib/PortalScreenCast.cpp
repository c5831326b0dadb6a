/*
 * Talks to the desktop portal over D-Bus for two purposes: opening a screen cast session with its
 * PipeWire connection, and taking one screenshot cropped to an area. Both first ask
 * PortalPresence, then send their requests through CallPortalRequest, which turns the portal's
 * later Response signal into a blocking call. A ResponseCatcher on a thread of its own receives
 * that signal and wakes the caller through a condition variable. Outcomes travel as a
 * PortalAnswer, whose Text gives the user's wording. An opened session and its descriptor belong
 * to PortalScreenCast until Close, or until TakePipeWireFd hands the descriptor on.
 */
#include "medialib/PortalScreenCast.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QFile>
#include <QThread>
#include <QUrl>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace velora {

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
// Serves both ways on a request object: its Response signal is listened for, and its Close method
// withdraws the request.
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");
const QString kScreenCast = QStringLiteral("org.freedesktop.portal.ScreenCast");
const QString kScreenshot = QStringLiteral("org.freedesktop.portal.Screenshot");

// Process 4242 gets pavix4242_1, then pavix4242_2 and so on. The counter is atomic, so handshakes
// on different threads do not draw the same token.
QString NewToken() {
    static std::atomic<unsigned> counter{0};
    return QStringLiteral("pavix%1_%2").arg(::getpid()).arg(++counter);
}

// The request path the portal makes from our bus name and the token.
QString RequestPath(const QDBusConnection& bus, const QString& token) {
    // The bus name :1.42 becomes 1_42, so with token pavix4242_2 the path is
    // /org/freedesktop/portal/desktop/request/1_42/pavix4242_2. Dots and colons are not allowed in
    // object paths.
    QString sender = bus.baseService();
    sender.remove(0, sender.startsWith(QLatin1Char(':')) ? 1 : 0);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return kPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
}

// Leaves the interface unset: CallPortalRequest fills it in when it finishes, and where nobody
// does, Text falls back to the screen sharing words.
PortalAnswer ErrorAnswer(const QDBusMessage& reply) {
    PortalAnswer a;
    const QString name = reply.errorName();
    // A portal that is there but does not know the call lacks a backend for it.
    a.status = name == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown")
                   ? PortalAnswer::NoPortal
               : (name == QLatin1String("org.freedesktop.DBus.Error.UnknownMethod") ||
                  name == QLatin1String("org.freedesktop.DBus.Error.UnknownInterface") ||
                  name == QLatin1String("org.freedesktop.DBus.Error.UnknownObject"))
                   ? PortalAnswer::NoBackend
                   : PortalAnswer::Failed;
    // Some errors carry no message; their name is then the only hint at the cause.
    a.detail = reply.errorMessage().isEmpty() ? name : reply.errorMessage();
    return a;
}

} // namespace

// Receives a request's Response on its own thread and hands it over; a
// portal that leaves the bus ends the wait too, as it can no longer answer.
class ResponseCatcher : public QObject {
    Q_OBJECT
  public:
    // Guards the fields below, which the catcher's thread writes and the waiting caller reads.
    std::mutex mutex;
    std::condition_variable cv;
    bool answered = false;
    bool portalGone = false;
    // Means something only once answered is set; until then it holds a value that would read as
    // Ended.
    uint code = 2;
    QVariantMap results;

  public Q_SLOTS:
    // Stores code and results before setting answered, all under the mutex, so a woken caller sees
    // the complete answer. Name and parameter types must match the SLOT string in
    // CallPortalRequest, which is looked up at run time.
    void Response(uint response, const QVariantMap& values) {
        std::lock_guard lock(mutex);
        code = response;
        results = values;
        answered = true;
        cv.notify_all();
    }
    void OwnerChanged(const QString& name, const QString&, const QString& newOwner) {
        // A non-empty new owner means the portal has just started, as it may when the request
        // itself wakes it; only a name left without an owner ends the wait.
        if (name != kService || !newOwner.isEmpty())
            return;
        std::lock_guard lock(mutex);
        portalGone = true;
        cv.notify_all();
    }
};

QString NoPortalText() {
    return QStringLiteral("Recording and screen snapshots in a Wayland session need the desktop "
                          "portal (xdg-desktop-portal and a backend for this desktop), which "
                          "could not be started. Install it, log in again and retry.");
}

QString NoScreenCastBackendText() {
    return QStringLiteral("The desktop portal is running, but none of its backends shares the "
                          "screen on this desktop. Install the one for this desktop (for example "
                          "xdg-desktop-portal-wlr, -gnome or -kde), log in again and retry.");
}

QString NoScreenshotBackendText() {
    return QStringLiteral("The desktop portal is running, but none of its backends takes "
                          "screenshots on this desktop. Install one that does (for example "
                          "xdg-desktop-portal-gtk), log in again and retry.");
}

// Kept apart from ConsentRefusedText: this one goes with response codes other than 0 and 1, where
// blaming the user would mislead.
QString ScreenCastEndedText() {
    return QStringLiteral("The desktop ended the request to share the screen without sharing "
                          "it: not a cancel by the user, but its portal backend refused or "
                          "failed. Retry; if it happens again, check the portal backend for this "
                          "desktop.");
}

QString ScreenshotEndedText() {
    return QStringLiteral("The desktop ended the request for a screenshot without taking one: "
                          "its portal backend refused or failed. Retry; if it happens again, "
                          "check the portal backend for this desktop.");
}

QString ConsentRefusedText() {
    return QStringLiteral("Sharing the screen was cancelled in the desktop's dialog, so nothing "
                          "can be recorded. Allow screen sharing when the desktop asks to start a "
                          "recording.");
}

QString ScreenshotRefusedText() {
    return QStringLiteral("The snapshot of the screen was refused in the desktop's dialog, so "
                          "there is nothing to draw on. Allow screenshots when the desktop asks, "
                          "then try again.");
}

QString PortalFailedText(const QString& detail) {
    return QStringLiteral("The desktop portal could not share the screen: %1").arg(detail);
}

QString ScreenshotFailedText(const QString& detail) {
    return QStringLiteral("The desktop portal could not take a snapshot of the screen: %1")
        .arg(detail);
}

QString PortalTimeoutText() {
    return QStringLiteral("The desktop portal did not answer the request to share the screen.");
}

QString ScreenshotTimeoutText() {
    return QStringLiteral("The desktop portal did not answer the request for a snapshot of the "
                          "screen.");
}

QString ScreenshotAskingText() {
    return QStringLiteral("The desktop asks whether Pavix may take a snapshot of the screen. "
                          "Answer its question to go on.");
}

// CPortalMirror::Attach gives this as its error while an asynchronous handshake is still running.
QString PortalPendingText() {
    return QStringLiteral("The desktop is still asking whether the screen may be shared. Answer "
                          "its question, then try again.");
}

// Only Failed uses the detail: with "no session" the user reads "The desktop portal could not
// share the screen: no session". The other failures have fixed texts, and Ok gives an empty one.
QString PortalAnswer::Text() const {
    // A snapshot is not a screen shared: each says what was asked.
    const bool shot = interface == kScreenshot;
    switch (status) {
    case Ok:
        return {};
    case Refused:
        return shot ? ScreenshotRefusedText() : ConsentRefusedText();
    case Ended:
        return shot ? ScreenshotEndedText() : ScreenCastEndedText();
    case NoPortal:
        return NoPortalText();
    case NoBackend:
        return shot ? NoScreenshotBackendText() : NoScreenCastBackendText();
    case TimedOut:
        return shot ? ScreenshotTimeoutText() : PortalTimeoutText();
    case Failed:
        break;
    }
    const QString why = detail.isEmpty() ? QStringLiteral("unknown error") : detail;
    return shot ? ScreenshotFailedText(why) : PortalFailedText(why);
}

// Sends one portal request and blocks until its Response, a time-out, a cancel or the portal's
// exit. The timeoutMs limit covers only the wait for the Response, and a negative value means no
// limit; the method call itself has its own ten seconds, during which the cancel flag is not
// looked at. A null cancel means the request cannot be withdrawn.
PortalAnswer CallPortalRequest(const QDBusConnection& bus, const QString& interface,
                               const QString& method, const QVariantList& args, QVariantMap options,
                               int timeoutMs, const std::atomic<bool>* cancel) {
    if (!bus.isConnected()) {
        PortalAnswer a;
        a.status = PortalAnswer::NoPortal;
        a.detail = QStringLiteral("no session bus");
        return a;
    }
    const QString token = NewToken();
    // The portal builds the request's path from this token, which is why the path can be known
    // before the call. The options are our own copy, so the caller's map stays as it was.
    options.insert(QStringLiteral("handle_token"), token);
    QString path = RequestPath(bus, token);

    // The answer may come before the call returns: listen first.
    QThread thread;
    // The calling thread is about to block and runs no event loop, so signals could not be
    // delivered to an object living there; this thread's loop runs the catcher's slots instead.
    thread.setObjectName(QStringLiteral("pavix-portal"));
    auto* catcher = new ResponseCatcher;
    catcher->moveToThread(&thread);
    thread.start();
    // A copy refers to the same connection; it is needed because connect and disconnect are not
    // const.
    QDBusConnection conn = bus;
    auto listen = [&](const QString& p) {
        return conn.connect(kService, p, kRequest, QStringLiteral("Response"), catcher,
                            SLOT(Response(uint, QVariantMap)));
    };
    auto unlisten = [&](const QString& p) {
        conn.disconnect(kService, p, kRequest, QStringLiteral("Response"), catcher,
                        SLOT(Response(uint, QVariantMap)));
    };
    const QString busService = QStringLiteral("org.freedesktop.DBus");
    // The match on the first argument makes the bus report only changes of the portal's own name.
    const auto ownerChanged = [&](bool on) {
        const QString busPath = QStringLiteral("/org/freedesktop/DBus");
        const QString signal = QStringLiteral("NameOwnerChanged");
        if (on)
            conn.connect(busService, busPath, busService, signal, {kService}, QString(), catcher,
                         SLOT(OwnerChanged(QString, QString, QString)));
        else
            conn.disconnect(busService, busPath, busService, signal, {kService}, QString(), catcher,
                            SLOT(OwnerChanged(QString, QString, QString)));
    };
    // Each return after the thread has started must go through here. The thread is stopped before
    // the catcher is deleted, so no slot can still be running on it. The caller must not hold the
    // catcher's mutex: a slot waiting for it would keep thread.wait from ever returning.
    auto finish = [&](PortalAnswer a) {
        a.interface = interface;
        ownerChanged(false);
        unlisten(path);
        thread.quit();
        thread.wait();
        delete catcher;
        return a;
    };
    listen(path);
    ownerChanged(true);

    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, interface, method);
    QVariantList all = args;
    all << options;
    call.setArguments(all);
    // This reply only says that the request was accepted and names its object; the outcome comes
    // with the Response signal.
    const QDBusMessage reply = conn.call(call, QDBus::Block, 10000);
    if (reply.type() != QDBusMessage::ReplyMessage)
        return finish(ErrorAnswer(reply));
    if (!reply.arguments().isEmpty()) {
        // Old portals choose the path themselves.
        const QString handle = qvariant_cast<QDBusObjectPath>(reply.arguments().first()).path();
        if (!handle.isEmpty() && handle != path) {
            unlisten(path);
            // The new path is stored as well as listened to, because finish and the Close call
            // below use it too.
            path = handle;
            listen(path);
        }
    }

    std::unique_lock lock(catcher->mutex);
    // Without a time-out the wait lasts as long as the request is open: the
    // user may take their time over the desktop's question.
    const auto deadline =
        timeoutMs < 0 ? std::chrono::steady_clock::time_point::max()
                      : std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool cancelled = false;
    const auto over = [catcher] { return catcher->answered || catcher->portalGone; };
    // Woken every tenth of a second to look at the cancel flag.
    while (!over()) {
        const auto slice =
            std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(100));
        catcher->cv.wait_until(lock, slice, over);
        // Checked before the cancel flag and the deadline, so an answer that arrives in the last
        // slice still counts.
        if (over())
            break;
        cancelled = cancel && cancel->load();
        if (cancelled || std::chrono::steady_clock::now() >= deadline)
            break;
    }
    // An answer that came before the portal left is still used; this is only for a portal that
    // left without one.
    if (!catcher->answered && catcher->portalGone) {
        lock.unlock();
        PortalAnswer a;
        a.status = PortalAnswer::Failed;
        a.detail = QStringLiteral("the desktop portal stopped before it answered");
        return finish(a);
    }
    if (!catcher->answered) {
        // Released before the bus call and finish, as a late Response may still need the mutex on
        // the catcher's thread.
        lock.unlock();
        // Withdraws the dialog the user never answered.
        QDBusMessage close =
            QDBusMessage::createMethodCall(kService, path, kRequest, QStringLiteral("Close"));
        // The reply is ignored: the outcome is settled, and a portal that does not react costs two
        // seconds at most.
        conn.call(close, QDBus::Block, 2000);
        PortalAnswer a;
        a.status = cancelled ? PortalAnswer::Failed : PortalAnswer::TimedOut;
        if (cancelled)
            a.detail = QStringLiteral("the request was withdrawn");
        return finish(a);
    }
    PortalAnswer a;
    a.interface = interface;
    // Response 0 is success and 1 a cancel by the user; anything else, such as 2, is Ended.
    a.status = catcher->code == 0   ? PortalAnswer::Ok
               : catcher->code == 1 ? PortalAnswer::Refused
                                    : PortalAnswer::Ended;
    // Copied while the lock is held and before finish deletes the catcher that owns them.
    a.results = catcher->results;
    if (a.status == PortalAnswer::Ended)
        a.detail = QStringLiteral("the request ended with response %1").arg(catcher->code);
    lock.unlock();
    return finish(a);
}

PortalScreenCast::PortalScreenCast(QDBusConnection bus) : m_bus(std::move(bus)) {}

PortalScreenCast::~PortalScreenCast() {
    Close();
}

// Walks through the portal's fixed sequence: CreateSession, SelectSources, Start, then
// OpenPipeWireRemote. Each step needs the session from the first, and any failure closes what was
// made so far. It blocks, so a caller that must stay responsive runs it on another thread, as
// AttachAsync does. An earlier session of this object is closed first.
bool PortalScreenCast::Open(const QString& restoreToken, int consentTimeoutMs,
                            const std::atomic<bool>* cancel) {
    Close();
    auto fail = [this](const PortalAnswer& a) {
        // Status and text are kept in members that Close leaves alone, so the caller can still
        // read them after the failed session is gone.
        m_status = a.status;
        m_message = a.Text();
        Close();
        return false;
    };
    if (const auto presence = PortalPresence(m_bus, kScreenCast); presence != PortalAnswer::Ok) {
        PortalAnswer a;
        a.status = presence;
        a.interface = kScreenCast;
        return fail(a);
    }

    // This token names the session, while CallPortalRequest adds another for the request: the
    // first Open in a process uses _1 for the session and _2, _3 and _4 for its three requests.
    QVariantMap options{{QStringLiteral("session_handle_token"), NewToken()}};
    PortalAnswer a = CallPortalRequest(m_bus, kScreenCast, QStringLiteral("CreateSession"), {},
                                       options, 10000, cancel);
    if (a.status != PortalAnswer::Ok)
        return fail(a);
    // Once this is set, Close knows there is a session to end at the portal.
    m_session = a.results.value(QStringLiteral("session_handle")).toString();
    if (m_session.isEmpty()) {
        a.status = PortalAnswer::Failed;
        a.detail = QStringLiteral("no session");
        return fail(a);
    }
    // The result holds the handle as a string, but the later calls take an object path, which is a
    // different D-Bus type.
    const QVariant session = QVariant::fromValue(QDBusObjectPath(m_session));

    // The numbers are cast because the portal expects unsigned values; a plain int would travel as
    // another D-Bus type.
    options = {{QStringLiteral("types"), uint(1)}, // monitors
               {QStringLiteral("multiple"), false},
               {QStringLiteral("persist_mode"), uint(2)}}; // until revoked
    if (!restoreToken.isEmpty())
        options.insert(QStringLiteral("restore_token"), restoreToken);
    a = CallPortalRequest(m_bus, kScreenCast, QStringLiteral("SelectSources"), {session}, options,
                          10000, cancel);
    if (a.status != PortalAnswer::Ok)
        return fail(a);

    // Start shows the consent dialog (unless the token restores the choice).
    a = CallPortalRequest(m_bus, kScreenCast, QStringLiteral("Start"), {session, QString()}, {},
                          consentTimeoutMs, cancel);
    if (a.status != PortalAnswer::Ok)
        return fail(a);
    bool haveStream = false;
    const QVariant streams = a.results.value(QStringLiteral("streams"));
    // A missing entry does not convert, so it ends in the "no screen stream" failure below instead
    // of being read.
    if (streams.canConvert<QDBusArgument>()) {
        const QDBusArgument arg = streams.value<QDBusArgument>();
        arg.beginArray();
        while (!arg.atEnd()) {
            uint node = 0;
            QVariantMap props;
            arg.beginStructure();
            arg >> node >> props;
            arg.endStructure();
            // Skips only after the structure has been read to its end; leaving it earlier would
            // put the next read in the middle of an entry.
            if (haveStream)
                continue; // one monitor was asked for; the first is it
            haveStream = true;
            m_node = node;
            const QVariant size = props.value(QStringLiteral("size"));
            // The size is optional in the portal's answer; without it m_size stays as Close reset
            // it.
            if (size.canConvert<QDBusArgument>()) {
                int w = 0, h = 0;
                const QDBusArgument s = size.value<QDBusArgument>();
                s.beginStructure();
                s >> w >> h;
                s.endStructure();
                m_size = QSize(w, h);
            }
        }
        arg.endArray();
    }
    if (!haveStream) {
        a.status = PortalAnswer::Failed;
        a.detail = QStringLiteral("no screen stream");
        return fail(a);
    }
    // Empty when the portal granted no token.
    m_restoreToken = a.results.value(QStringLiteral("restore_token")).toString();

    // Unlike the steps before, this method answers directly in its reply, so it needs no request
    // object and no Response.
    QDBusMessage remote = QDBusMessage::createMethodCall(kService, kPath, kScreenCast,
                                                         QStringLiteral("OpenPipeWireRemote"));
    remote << session << QVariantMap();
    const QDBusMessage reply = m_bus.call(remote, QDBus::Block, 10000);
    // A reply without arguments has neither error name nor message, so it becomes Failed with the
    // text "unknown error".
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return fail(ErrorAnswer(reply));
    const auto fd = qvariant_cast<QDBusUnixFileDescriptor>(reply.arguments().first());
    if (!fd.isValid()) {
        a.status = PortalAnswer::Failed;
        a.detail = QStringLiteral("no PipeWire connection");
        return fail(a);
    }
    // The QDBusUnixFileDescriptor closes its own descriptor when it goes out of scope; the
    // duplicate is ours to keep.
    m_fd = ::dup(fd.fileDescriptor());
    m_status = PortalAnswer::Ok;
    m_message.clear();
    return m_fd >= 0;
}

// May be called repeatedly: the descriptor and the session path are reset once released, so a
// second call closes nothing twice. The restore token, status and message stay.
void PortalScreenCast::Close() {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    if (!m_session.isEmpty()) {
        QDBusMessage close = QDBusMessage::createMethodCall(
            kService, m_session, QStringLiteral("org.freedesktop.portal.Session"),
            QStringLiteral("Close"));
        m_bus.call(close, QDBus::Block, 2000);
        m_session.clear();
    }
    m_node = 0;
    m_size = {};
}

// Passes ownership to the caller, who must close the descriptor; a second call gets -1, and Close
// no longer touches it.
int PortalScreenCast::TakePipeWireFd() {
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

// Converts an area in desktop coordinates to pixels of the picture, which may be larger on scaled
// screens. A null area means the whole picture.
QRect ScreenshotCrop(const QRect& area, const QRect& desktop, const QSize& picture) {
    const QRect whole(QPoint(0, 0), picture);
    if (area.isNull())
        return whole;
    // Without a desktop, coordinates count as pixels, which also keeps the divisions below from
    // dividing by zero. The origin may be negative: with a desktop from -1920, 3840 wide, and a
    // picture as wide, an area at x 0 starts at pixel 1920.
    const QRect d = desktop.isEmpty() ? whole : desktop;
    // Each edge on its own, so that neighbouring screens meet without a gap.
    auto x = [&](int at) { return qRound(double(at - d.x()) * picture.width() / d.width()); };
    auto y = [&](int at) { return qRound(double(at - d.y()) * picture.height() / d.height()); };
    const int left = x(area.x()), top = y(area.y());
    // With 2000 units on 3000 pixels, areas 0 to 1001 and 1001 to 2000 both put the shared edge at
    // 1502 and are 1502 and 1498 wide; rounding the second width by itself would give 1499, one
    // too many. The edge is x plus width because QRect::right lies one short of it.
    const QRect crop(left, top, x(area.x() + area.width()) - left,
                     y(area.y() + area.height()) - top);
    // Parts beyond the picture are cut off; an area wholly outside gives an empty rectangle, which
    // PortalScreenshot reports as an error.
    return crop.intersected(whole);
}

// Returns a null image on failure and puts the reason in error, which may be null. Blocks like
// CallPortalRequest, with the same meaning of timeoutMs and cancel.
QImage PortalScreenshot(const QRect& area, const QRect& desktop, QString* error,
                        QDBusConnection bus, int timeoutMs, const std::atomic<bool>* cancel) {
    auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return QImage();
    };
    if (const auto presence = PortalPresence(bus, kScreenshot); presence != PortalAnswer::Ok) {
        PortalAnswer a;
        a.status = presence;
        a.interface = kScreenshot;
        return fail(a.Text());
    }
    const QVariantMap options{{QStringLiteral("interactive"), false}};
    const PortalAnswer a = CallPortalRequest(bus, kScreenshot, QStringLiteral("Screenshot"),
                                             {QString()}, options, timeoutMs, cancel);
    if (a.status != PortalAnswer::Ok)
        return fail(a.Text());
    const QUrl uri(a.results.value(QStringLiteral("uri")).toString());
    const QString file = uri.toLocalFile();
    // Loaded into memory before the file is removed. A missing or non-local address gives an empty
    // file name, hence a null image and the error below.
    QImage shot(file);
    if (shot.isNull())
        return fail(
            ScreenshotFailedText(QStringLiteral("no picture in \"%1\"").arg(uri.toString())));
    // The picture was taken for us alone; it does not stay in the user's folder.
    QFile::remove(file);
    const QRect crop = ScreenshotCrop(area, desktop, shot.size());
    if (crop.isEmpty())
        return fail(ScreenshotFailedText(QStringLiteral("the area lies outside the screen")));
    // The ratio comes from the whole picture and desktop, so rounding in the crop does not shift
    // it: 3840 pixels for 1920 units give 2.0, and a crop 1920 pixels wide then counts as 960
    // units.
    QImage part = shot.copy(crop).convertToFormat(QImage::Format_RGB32);
    if (!desktop.isEmpty())
        part.setDevicePixelRatio(double(shot.width()) / desktop.width());
    return part;
}

} // namespace velora

#include "PortalScreenCast.moc"
