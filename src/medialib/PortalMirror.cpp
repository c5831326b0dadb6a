/*
 * Puts a desktop screen share behind the IMirrorEngine interface: a handshake gets consent through
 * the portal and starts a PipeWire stream, whose frame Open then lends out in a MirrorSharedBlock.
 * The handshake runs inside Attach on the caller's thread or, through AttachAsync, on m_handshake;
 * both hand its result to Adopt, which takes over session and stream or reports the error. m_mutex
 * guards the state that this thread and the callers share. A reader attaches first, calls Refresh
 * to publish a newer picture and Generation to see whether one came, and reads the block between
 * Open and Close.
 */
#include "medialib/PortalMirror.h"

#include "medialib/CVncDriver.h"
#include "medialib/MediaLog.h"
#include "medialib/PortalScreenCast.h"
#include "platform/SessionKind.h"

#include <QCoreApplication>
#include <QThread>

namespace {

// How long a new stream may take to send its first picture.
constexpr int kFirstFrameMs = 5000;

} // namespace

std::unique_ptr<IMirrorEngine> MakeMirrorEngine() {
    if (pavix::IsWaylandSession())
        return std::make_unique<CPortalMirror>();
    return std::make_unique<CVncDriver>();
}

CPortalMirror::CPortalMirror(QDBusConnection bus, TokenStore store)
    : m_bus(std::move(bus)), m_store(std::move(store)) {}

// Cancelling first keeps the join from waiting on a user who never answers, and after the join no
// handshake thread touches the members any more. If the handshake was adopted before that,
// CancelAttach does nothing and Detach releases what it left.
CPortalMirror::~CPortalMirror() {
    CancelAttach();
    JoinHandshake();
    Close();
    Detach();
}

std::vector<MirrorDevice> CPortalMirror::EnumDevices() {
    std::vector<MirrorDevice> devices;
    // IsAttached takes and releases m_mutex itself, so the portal is asked without the lock, and
    // while attached it is not asked at all.
    const bool attached = IsAttached() != 0;
    if (attached ||
        velora::PortalOffers(m_bus, QStringLiteral("org.freedesktop.portal.ScreenCast")))
        devices.push_back({QString::fromLatin1(kMirrorDeviceString), attached ? 1u : 0u});
    return devices;
}

// Adopt calls this with m_mutex held, so the handler runs under the lock: calling a mirror method
// that takes the lock from there would block the thread on itself.
void CPortalMirror::Fail(const QString& text) {
    m_lastError = text;
    qCWarning(lcRecorderVoice, "%s", qPrintable(text));
    if (m_onFailure)
        m_onFailure(text);
}

CPortalMirror::Attached CPortalMirror::Handshake(QDBusConnection bus, const TokenStore& store,
                                                 int consentTimeoutMs,
                                                 const std::atomic<bool>* cancel) {
    Attached result;
    // Session and stream stay local until both work; an early return destroys the session, whose
    // destructor closes it at the portal.
    auto session = std::make_unique<velora::PortalScreenCast>(std::move(bus));
    const QString token = store.load ? store.load() : QString();
    if (!session->Open(token, consentTimeoutMs, cancel)) {
        result.error = session->Message();
        return result;
    }
    // Each session hands out a new token; the old one is spent. The profile
    // is written on the program's own thread.
    if (store.save && session->RestoreToken() != token) {
        // Saving before the stream starts keeps the new token even if the stream then fails. The
        // queued call holds its own copies of function and token, so it does not need the mirror
        // when it runs.
        QCoreApplication* app = QCoreApplication::instance();
        if (!app || QThread::currentThread() == app->thread())
            store.save(session->RestoreToken());
        else
            QMetaObject::invokeMethod(
                app, [save = store.save, t = session->RestoreToken()] { save(t); },
                Qt::QueuedConnection);
    }
    auto stream = std::make_unique<PipeWireStream>();
    QString error;
    if (!stream->Start(session->TakePipeWireFd(), session->Node(), kFirstFrameMs, &error)) {
        result.error = velora::PortalFailedText(error);
        return result;
    }
    result.session = std::move(session);
    result.stream = std::move(stream);
    return result;
}

void CPortalMirror::Adopt(Attached result) {
    if (!result.error.isEmpty()) {
        Fail(result.error);
        return;
    }
    m_session = std::move(result.session);
    m_stream = std::move(result.stream);
    m_attached = true;
    // Two later Refresh calls that publish a picture bring this to 3.
    m_generation = 1;
}

int CPortalMirror::Attach(int /*left*/, int /*top*/, int /*width*/, int /*height*/) {
    std::lock_guard lock(m_mutex);
    if (m_attached)
        return 1; // the stream always carries the whole monitor
    if (m_attaching) {
        // The desktop still asks the user; this attach cannot wait for it.
        m_lastError = velora::PortalPendingText();
        return 0;
    }
    m_lastError.clear();
    // m_mutex stays held for the whole handshake, so other calls that take it wait too. Without a
    // cancel flag only an answer, a failure or the time-out ends the wait.
    Adopt(Handshake(m_bus, m_store, m_consentTimeoutMs, nullptr));
    return m_attached;
}

bool CPortalMirror::AttachAsync(std::function<void(const QString& error)> ready) {
    {
        std::lock_guard lock(m_mutex);
        if (m_attached)
            return false;
        if (m_attaching) {
            m_readies.push_back(std::move(ready));
            return true;
        }
    }
    // The thread needs m_mutex to deliver its result, so joining it under the lock would leave
    // both waiting. It must be joined before m_handshake is assigned again, since assigning to a
    // joinable std::thread terminates the program.
    JoinHandshake(); // one that finished or was withdrawn
    std::lock_guard lock(m_mutex);
    if (m_attached)
        return false;
    m_lastError.clear();
    m_attaching = true;
    m_readies.clear();
    m_readies.push_back(std::move(ready));
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    m_cancel = cancel;
    m_handshake =
        std::thread([this, cancel, bus = m_bus, store = m_store, timeout = m_consentTimeoutMs] {
            Attached result = Handshake(bus, store, timeout, cancel.get());
            std::vector<std::function<void(const QString&)>> readies;
            QString error;
            {
                // CancelAttach sets the flag under this same mutex, so a result is either adopted
                // whole or dropped whole. As result was declared before the lock, a dropped
                // session closes after the mutex is free again.
                std::lock_guard lock(m_mutex);
                if (cancel->load())
                    return; // withdrawn: the session and stream close with result
                m_attaching = false;
                error = result.error;
                Adopt(std::move(result));
                readies = std::move(m_readies);
                m_readies.clear();
            }
            // By now the lock is released and the state adopted; on an error the failure handler
            // has already heard the text.
            for (const auto& ready : readies)
                if (ready)
                    ready(error);
        });
    return true;
}

void CPortalMirror::CancelAttach() {
    std::lock_guard lock(m_mutex);
    if (!m_attaching)
        return;
    // Only raises the flag and does not wait; the thread stays joinable until the next AttachAsync
    // or the destructor joins it.
    m_cancel->store(true);
    m_attaching = false;
    m_readies.clear();
}

bool CPortalMirror::AttachWaits() {
    std::lock_guard lock(m_mutex);
    return !m_attached;
}

bool CPortalMirror::Attaching() {
    std::lock_guard lock(m_mutex);
    return m_attaching;
}

void CPortalMirror::JoinHandshake() {
    if (m_handshake.joinable())
        m_handshake.join();
}

void CPortalMirror::Detach() {
    std::lock_guard lock(m_mutex);
    // The shared block points into the stream's frame, so it is withdrawn before the stream goes.
    m_pShared = nullptr;
    m_stream.reset();
    m_session.reset(); // closes the portal session
    m_attached = false;
}

int CPortalMirror::IsAttached() {
    std::lock_guard lock(m_mutex);
    return m_attached;
}

const MirrorSharedBlock* CPortalMirror::Open() {
    std::lock_guard lock(m_mutex);
    m_pShared = nullptr;
    if (!m_attached || !m_stream->Frame())
        return nullptr;
    // Rows are packed without padding: a stream 1920 pixels wide has rows of 5760 bytes.
    m_block = MirrorSharedBlock{3, m_stream->Frame(), 0, 3, m_stream->Width() * 3};
    m_pShared = &m_block;
    return m_pShared;
}

void CPortalMirror::Close() {
    std::lock_guard lock(m_mutex);
    m_pShared = nullptr;
    m_block = MirrorSharedBlock{};
}

void CPortalMirror::Escape(int /*code*/) {
    // The stream always holds a whole picture: nothing to start or force.
}

void CPortalMirror::Resolution(int& width, int& height) {
    std::lock_guard lock(m_mutex);
    width = m_attached ? m_stream->Width() : 0;
    height = m_attached ? m_stream->Height() : 0;
}

void CPortalMirror::Refresh() {
    std::lock_guard lock(m_mutex);
    if (m_attached && m_stream->Publish())
        ++m_generation;
}

std::uint64_t CPortalMirror::Generation() {
    std::lock_guard lock(m_mutex);
    return m_generation;
}

QString CPortalMirror::LastError() {
    std::lock_guard lock(m_mutex);
    return m_lastError;
}

void CPortalMirror::SetFailureHandler(std::function<void(const QString&)> handler) {
    std::lock_guard lock(m_mutex);
    m_onFailure = std::move(handler);
}
