#pragma once
// Broadcasts tablet events from the one broadcaster of the user session to up
// to 5 registered clients, and carries the clients' commands back. Each side
// owns a CShmQueue delivering to its target as m_gnKeloTansceiverRegMsg.
#include "devicelib/TessaroMessage.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CShmQueue;
class ClientLink;
class ITessaroTarget;
class BroadcasterMark;

class CKeloTransceiver {
  public:
    // Message types; fields follow the 16-bit type, little-endian, packed.
    enum MessageType : std::uint16_t {
        kKeyEvent = 1,
        kTrackEvent = 2,
        kKeySet = 3,
        kRegister = 0x8000,
        kClearKeyBuffer = 0x8001,
        kPaintboardCfg = 0x8002,
        kSwitchPaintboard = 0x8003,
        kCleanPaintboard = 0x8004,
        kPenSetting = 0x8005,
        kCapturePicture = 0x8006,
        kCaptureMovie = 0x8007,
        kUnregister = 0xFFFF,
    };
    static constexpr unsigned kMaxClients = 5;
    static constexpr std::size_t kNameLength = 36;
    static const char* const kBroadcasterName;

    CKeloTransceiver();
    virtual ~CKeloTransceiver();
    CKeloTransceiver(const CKeloTransceiver&) = delete;
    CKeloTransceiver& operator=(const CKeloTransceiver&) = delete;

    virtual int Create(ITessaroTarget* window, int broadcaster);
    virtual void OnRegisterMsg(const void* message, std::uint32_t length);
    virtual void OnUnregisterMsg(const void* message, std::uint32_t length);
    virtual void Cleanup();

    // For the owner's handler of m_gnKeloTansceiverRegMsg: nonzero only when
    // (wParam, lParam) is a delivery of this transceiver's own queue.
    int IsOwnDelivery(std::uintptr_t wParam, std::intptr_t lParam) const;
    // The broadcaster window's whole handling of the registered message:
    // checks the delivery is ours, then routes register and unregister.
    // Returns nonzero when the message was ours.
    int HandleBroadcasterMessage(std::uintptr_t wParam, std::intptr_t lParam);

    // Writes one message into the broadcaster's queue; 1 when written.
    static int Write(const void* data, std::uint32_t length, std::uint32_t timeout);
    // Nonzero only when every registered client took it (also with none).
    // Never waits for a client whose queue is full: that one misses it.
    int SendMsgToAllClients(const void* data, std::uint32_t length);

    int SendKeyEventToAllClients(std::uint32_t deviceId, std::uint16_t keyCode);
    int SendTrackEventToAllClient(std::uint32_t deviceId, std::int32_t x, std::int32_t y,
                                  std::uint8_t penDown, std::uint8_t inRange);
    int SendKeySetEventToAllClients(std::uint32_t deviceId, const void* data, std::uint32_t length);
    int SendPaintboardCfgToAllClients(std::uint32_t value);
    int SendPenSettingToAllClients(std::uint32_t first, std::uint32_t second);

    static int ClearKeyBuffer(std::uint32_t timeout);
    static int ConfigPaintboard(std::uint32_t value, std::uint32_t timeout);
    static int SwitchPaintboard(std::uint8_t on, std::uint32_t timeout);
    static int CleanPaintboard(std::uint32_t timeout);
    static int SetPaintPen(std::uint32_t first, std::uint32_t second, std::uint32_t timeout);
    static int CapturePicture(std::uint32_t timeout);
    static int CaptureMovie(std::uint8_t start, std::uint32_t timeout);

    static int TranslateTKeyCode(std::uint16_t keyCode, int flag);
    static int SysKeyEvent(std::uint16_t keyCode, int* left, int* right);

    // A fresh client name: upper-case UUID, 36 characters, no braces.
    static std::string NewClientName();
    // Nonzero while some process of this session is the broadcaster.
    static int IsBroadcasterRunning();
    // For a created client: nonzero while the broadcaster it registered with
    // still serves; 0 once that one has gone, even when a newer one runs
    // (which does not know this client). A created broadcaster: 1.
    int IsBroadcasterAlive() const;
    // Why the last Create failed, in words for the user; empty after a success.
    std::string LastError() const;

    int IsCreated() const;
    int IsBroadcaster() const;
    std::string Name() const;
    std::vector<std::string> Clients() const;
    // Messages the registered client missed because its queue was full.
    std::uint64_t MissedBy(const std::string& name) const;

    static const unsigned m_gnKeloTansceiverRegMsg;
    // 1 while this process holds the session's broadcaster mark.
    static std::atomic<int> m_bTransSubSystemInited;

  private:
    // opened: the broadcaster's queue already open, else it is opened here.
    static int Register(const std::string& name, std::uint32_t timeout,
                        CShmQueue* opened = nullptr);
    static int Unregister(const std::string& name, std::uint32_t timeout,
                          CShmQueue* opened = nullptr);
    static int WriteNameMessage(std::uint16_t type, const std::string& name, std::uint32_t timeout,
                                CShmQueue* opened);
    static int WriteToBroadcaster(const void* data, std::uint32_t length, std::uint32_t timeout,
                                  CShmQueue* opened);
    // Drops the registered clients whose queues no longer have a server.
    void RemoveDeadClients();
    const ClientLink* FindClient(const std::string& name) const;
    void RemoveClient(const std::string& name);
    void SetError(const std::string& text);
    static std::string NameAt(const void* message, std::uint32_t length);

    mutable std::recursive_mutex m_lock;
    int m_bBroadcaster = 0;
    int m_bCreated = 0;
    std::string m_strName;
    ITessaroTarget* m_pWindow = nullptr;
    std::unique_ptr<CShmQueue> m_pQueue;
    std::vector<ClientLink> m_clients;
    std::unique_ptr<BroadcasterMark> m_pMark;
    // A client's hold on the queue of the broadcaster it registered with.
    std::unique_ptr<CShmQueue> m_pBroadcasterQueue;
    std::string m_strError;
};
