#pragma once
// The capture engine of Wayland sessions: the screen comes from the desktop's
// ScreenCast portal as a PipeWire stream and lands in a 24-bit blue, green,
// red frame buffer, top row first, rows of width x 3 bytes. The MIT-SHM
// engine would read black pictures through XWayland, so it is never used
// there. The portal's restore token is kept in the profile, so the desktop
// asks for consent once.
#include "medialib/MirrorEngine.h"
#include "medialib/PipeWireStream.h"

#include <QDBusConnection>

namespace velora {
class PortalScreenCast;
}

#include <functional>
#include <memory>
#include <mutex>

// Whether the environment is a Wayland session (getenv stands in for tests).
bool IsWaylandSession(const std::function<const char*(const char*)>& getenv);
bool IsWaylandSession();

// The engine for this session: the portal one in Wayland sessions, the X11 one elsewhere.
std::unique_ptr<IMirrorEngine> MakeMirrorEngine();

class CPortalMirror : public IMirrorEngine {
  public:
    // Where the restore token is kept between sessions.
    struct TokenStore {
        std::function<QString()> load;
        std::function<void(const QString&)> save;
    };
    static TokenStore ProfileTokenStore();

    explicit CPortalMirror(QDBusConnection bus = QDBusConnection::sessionBus(),
                           TokenStore store = ProfileTokenStore());
    ~CPortalMirror() override;

    std::vector<MirrorDevice> EnumDevices() override;
    int Attach(int left, int top, int width, int height) override;
    void Detach() override;
    int IsAttached() override;
    const MirrorSharedBlock* Open() override;
    void Close() override;
    void Escape(int code) override;
    void Resolution(int& width, int& height) override;
    void Refresh() override;
    std::uint64_t Generation() override;

    // Why the last Attach failed, in the user's words; also written to
    // standard error when it happens. Empty after a success.
    QString LastError();
    // Heard (from the attaching thread) with that text whenever an attach fails.
    void SetFailureHandler(std::function<void(const QString&)> handler);

    // How long the desktop's consent dialog may wait for the user.
    void SetConsentTimeout(int ms) { m_consentTimeoutMs = ms; }

  private:
    void Fail(const QString& text);

    QDBusConnection m_bus;
    TokenStore m_store;
    std::mutex m_mutex;
    std::unique_ptr<velora::PortalScreenCast> m_session;
    PipeWireStream m_stream;
    bool m_attached = false;
    std::uint64_t m_generation = 0;
    MirrorSharedBlock m_block;
    QString m_lastError;
    std::function<void(const QString&)> m_onFailure;
    int m_consentTimeoutMs = 120000;
};
