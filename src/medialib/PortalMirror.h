#pragma once
// The capture engine of Wayland sessions: the screen comes from the desktop's
// ScreenCast portal as a PipeWire stream and lands in a 24-bit blue, green,
// red frame buffer, top row first, rows of width x 3 bytes. The MIT-SHM
// engine would read black pictures through XWayland, so it is never used
// there. The portal's restore token is kept where the owner's TokenStore
// says (the program: its profile), so the desktop asks for consent once.
#include "medialib/MirrorEngine.h"
#include "medialib/PipeWireStream.h"

#include <QDBusConnection>

namespace velora {
class PortalScreenCast;
}

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// The engine for this session: the portal one in Wayland sessions, the X11 one elsewhere.
std::unique_ptr<IMirrorEngine> MakeMirrorEngine();

class CPortalMirror : public IMirrorEngine {
  public:
    // Where the restore token is kept between sessions; without one the
    // desktop asks again each session.
    struct TokenStore {
        std::function<QString()> load;
        std::function<void(const QString&)> save;
    };

    explicit CPortalMirror(QDBusConnection bus = QDBusConnection::sessionBus(),
                           TokenStore store = {});
    // Withdraws a handshake still waiting for the user.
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

    // Attach runs the whole handshake on the calling thread, which may then
    // wait minutes for the user: true until attached, so that the recorder
    // attaches through AttachAsync.
    bool AttachWaits() override;
    // Attach without blocking: the portal handshake (the consent dialog may
    // wait for the user for minutes) runs on a thread of its own, and ready
    // hears, on that thread, an empty text once attached, else why not. It
    // must not call back into the mirror. False when already attached (ready
    // is not called). While one runs, a new call joins it: every ready hears.
    bool AttachAsync(std::function<void(const QString& error)> ready) override;
    // Withdraws a running handshake; none of its readies is called.
    void CancelAttach();
    // Whether a handshake runs.
    bool Attaching();

    // Why the last Attach failed, in the user's words; also written to
    // standard error when it happens. Empty after a success.
    QString LastError();
    // Heard (from the attaching thread) with that text whenever an attach fails.
    void SetFailureHandler(std::function<void(const QString&)> handler);

    // How long the desktop's consent dialog may wait for the user; negative
    // (the default): as long as the desktop keeps it open, since only the
    // user, the desktop or CancelAttach ends it.
    void SetConsentTimeout(int ms) { m_consentTimeoutMs = ms; }

  private:
    struct Attached {
        std::unique_ptr<velora::PortalScreenCast> session;
        std::unique_ptr<PipeWireStream> stream;
        QString error; // empty on success
    };
    // The whole handshake; touches nothing of the mirror, so any thread may run it.
    static Attached Handshake(QDBusConnection bus, const TokenStore& store, int consentTimeoutMs,
                              const std::atomic<bool>* cancel);
    // With m_mutex held: takes the handshake's result as this mirror's state.
    void Adopt(Attached result);
    void Fail(const QString& text);
    // Ends a finished or withdrawn handshake thread (without m_mutex held).
    void JoinHandshake();

    QDBusConnection m_bus;
    TokenStore m_store;
    std::mutex m_mutex;
    std::unique_ptr<velora::PortalScreenCast> m_session;
    std::unique_ptr<PipeWireStream> m_stream;
    bool m_attached = false;
    std::uint64_t m_generation = 0;
    MirrorSharedBlock m_block;
    QString m_lastError;
    std::function<void(const QString&)> m_onFailure;
    int m_consentTimeoutMs = -1;
    // The handshake thread and what it shares with us (the flag outlives a
    // withdrawn thread's view of the mirror only until it is joined).
    std::thread m_handshake;
    std::shared_ptr<std::atomic<bool>> m_cancel;
    bool m_attaching = false;
    std::vector<std::function<void(const QString&)>> m_readies;
};
