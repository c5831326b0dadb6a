#include "medialib/PortalMirror.h"

#include "medialib/CVncDriver.h"
#include "medialib/PortalScreenCast.h"
#include "platform/Profile.h"

#include <cstdio>
#include <cstdlib>

namespace {

// How long a new stream may take to send its first picture.
constexpr int kFirstFrameMs = 5000;

} // namespace

bool IsWaylandSession(const std::function<const char*(const char*)>& getenv) {
    const char* type = getenv("XDG_SESSION_TYPE");
    const char* display = getenv("WAYLAND_DISPLAY");
    return (type && QByteArray(type) == "wayland") || (display && *display);
}

bool IsWaylandSession() {
    return IsWaylandSession([](const char* name) { return std::getenv(name); });
}

std::unique_ptr<IMirrorEngine> MakeMirrorEngine() {
    if (IsWaylandSession())
        return std::make_unique<CPortalMirror>();
    return std::make_unique<CVncDriver>();
}

CPortalMirror::TokenStore CPortalMirror::ProfileTokenStore() {
    return {[] {
                return pavix::GetProfileString(QStringLiteral("Program"),
                                               QStringLiteral("ScreenCastToken"));
            },
            [](const QString& token) {
                pavix::WriteProfileString(QStringLiteral("Program"),
                                          QStringLiteral("ScreenCastToken"), token);
            }};
}

CPortalMirror::CPortalMirror(QDBusConnection bus, TokenStore store)
    : m_bus(std::move(bus)), m_store(std::move(store)) {}

CPortalMirror::~CPortalMirror() {
    Close();
    Detach();
}

std::vector<MirrorDevice> CPortalMirror::EnumDevices() {
    std::vector<MirrorDevice> devices;
    const bool attached = IsAttached() != 0;
    if (attached ||
        velora::PortalOffers(m_bus, QStringLiteral("org.freedesktop.portal.ScreenCast")))
        devices.push_back({QString::fromLatin1(kMirrorDeviceString), attached ? 1u : 0u});
    return devices;
}

void CPortalMirror::Fail(const QString& text) {
    m_lastError = text;
    std::fprintf(stderr, "pavix: %s\n", qPrintable(text));
    if (m_onFailure)
        m_onFailure(text);
}

int CPortalMirror::Attach(int /*left*/, int /*top*/, int /*width*/, int /*height*/) {
    std::lock_guard lock(m_mutex);
    if (m_attached)
        return 1; // the stream always carries the whole monitor
    m_lastError.clear();
    auto session = std::make_unique<velora::PortalScreenCast>(m_bus);
    const QString token = m_store.load ? m_store.load() : QString();
    if (!session->Open(token, m_consentTimeoutMs)) {
        Fail(session->Message());
        return 0;
    }
    // Each session hands out a new token; the old one is spent.
    if (m_store.save && session->RestoreToken() != token)
        m_store.save(session->RestoreToken());
    QString error;
    if (!m_stream.Start(session->TakePipeWireFd(), session->Node(), kFirstFrameMs, &error)) {
        Fail(velora::PortalFailedText(error));
        return 0;
    }
    m_session = std::move(session);
    m_attached = true;
    m_generation = 1;
    return 1;
}

void CPortalMirror::Detach() {
    std::lock_guard lock(m_mutex);
    m_pShared = nullptr;
    m_stream.Stop();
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
    if (!m_attached || !m_stream.Frame())
        return nullptr;
    m_block = MirrorSharedBlock{3, m_stream.Frame(), 0, 3, m_stream.Width() * 3};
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
    width = m_attached ? m_stream.Width() : 0;
    height = m_attached ? m_stream.Height() : 0;
}

void CPortalMirror::Refresh() {
    std::lock_guard lock(m_mutex);
    if (m_attached && m_stream.Publish())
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
