#include "devicelib/CKeloTransceiver.h"

#include "devicelib/BroadcasterMark.h"
#include "devicelib/CShmQueue.h"
#include "devicelib/ClientLink.h"
#include "devicelib/MessageBytes.h"
#include "devicelib/TessaroLog.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <uuid/uuid.h>

using tessaro::PutU16;
using tessaro::PutU32;

// At 41 characters it can never equal a client name, which has 36.
const char* const CKeloTransceiver::kBroadcasterName = "KELO-88888888-8888-8888-8888-888888888888";
const unsigned CKeloTransceiver::m_gnKeloTansceiverRegMsg = tessaro::kTransceiverRegMsg;
// Shared by all transceivers of the process, while m_lock belongs to one object, so it is atomic.
std::atomic<int> CKeloTransceiver::m_bTransSubSystemInited{0};

namespace {

constexpr std::uint32_t kQueueSlots = 128;
constexpr std::uint32_t kQueueBlock = 128;
constexpr std::uint32_t kRegisterTimeout = 1000;
// Two bytes of type, 36 of name and a closing zero: 2 + 36 + 1 = 39.
constexpr std::uint32_t kRegisterLength = 39;

// Every message is built in a zeroed buffer of this size.
struct MessageBuffer {
    // Zeroing matters: WriteNameMessage relies on it for the byte that ends the name, and short
    // key sets are padded by it.
    std::uint8_t bytes[128] = {};
    explicit MessageBuffer(std::uint16_t type) { PutU16(bytes, type); }
};

} // namespace

CKeloTransceiver::CKeloTransceiver() = default;

CKeloTransceiver::~CKeloTransceiver() {
    Cleanup();
}

// Prints the 16 bytes in order, grouped 4-2-2-2-6. The result is 32 digits and 4 dashes, so with
// its closing zero it fits the 40 bytes of text.
std::string CKeloTransceiver::NewClientName() {
    uuid_t id;
    uuid_generate(id);
    char text[40];
    std::snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                  unsigned(id[0]) << 24 | unsigned(id[1]) << 16 | unsigned(id[2]) << 8 | id[3],
                  unsigned(id[4]) << 8 | id[5], unsigned(id[6]) << 8 | id[7], id[8], id[9], id[10],
                  id[11], id[12], id[13], id[14], id[15]);
    return text;
}

int CKeloTransceiver::IsBroadcasterRunning() {
    return BroadcasterMark::IsTaken();
}

// Everything is built in local variables and moved into the members only at the end. A return on
// failure therefore releases the queue and the mark again and changes nothing but the error text.
int CKeloTransceiver::Create(ITessaroTarget* window, int broadcaster) {
    // A quick answer before anything is built. It reserves nothing, so Acquire below still decides
    // between two broadcasters starting together.
    if (broadcaster && BroadcasterMark::IsTaken()) {
        SetError("another broadcaster runs in this session");
        return 0;
    }
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (m_bCreated)
        return 1;
    std::string name = broadcaster ? kBroadcasterName : NewClientName();
    std::unique_ptr<BroadcasterMark> mark;
    if (broadcaster) {
        // Taking the mark is the test: it fails while another broadcaster lives.
        mark = std::make_unique<BroadcasterMark>();
        if (!mark->Acquire()) {
            SetError(mark->LastError());
            return 0;
        }
        // What clients killed outright left behind goes now.
        CShmQueue::RemoveDeadQueues();
    }
    // A client's queue has to exist before it registers, because the broadcaster may write to it
    // as soon as it has read the name.
    auto queue = std::make_unique<CShmQueue>();
    int created = queue->Create(name, window, m_gnKeloTansceiverRegMsg, kQueueSlots, kQueueBlock);
    if (created != CShmQueue::kOk) {
        SetError(queue->LastError().empty()
                     ? "cannot create the queue (result " + std::to_string(created) + ")"
                     : queue->LastError());
        return 0;
    }
    std::unique_ptr<CShmQueue> broadcasterQueue;
    if (!broadcaster) {
        // Kept open for the client's life: it tells whether the broadcaster
        // we registered with still serves, and a newer queue is never taken
        // for it.
        broadcasterQueue = std::make_unique<CShmQueue>();
        // Success means the registration was written into the queue. No reply is awaited.
        if (broadcasterQueue->Open(kBroadcasterName) != CShmQueue::kOk ||
            !Register(name, kRegisterTimeout, broadcasterQueue.get())) {
            SetError("no broadcaster answered");
            return 0;
        }
    }
    SetError({});
    m_pBroadcasterQueue = std::move(broadcasterQueue);
    m_strName = name;
    m_pQueue = std::move(queue);
    m_pMark = std::move(mark);
    m_bBroadcaster = broadcaster ? 1 : 0;
    m_pWindow = window;
    m_bCreated = 1;
    if (broadcaster)
        m_bTransSubSystemInited = 1;
    return 1;
}

// Takes the state out under the lock and tears it down afterwards. A second call finds m_bCreated
// at 0 and stops early, so the destructor may follow an explicit Cleanup.
void CKeloTransceiver::Cleanup() {
    std::unique_ptr<CShmQueue> queue;
    std::unique_ptr<CShmQueue> broadcasterQueue;
    std::unique_ptr<BroadcasterMark> mark;
    std::string name;
    int wasCreated, wasBroadcaster;
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        m_clients.clear();
        queue = std::move(m_pQueue);
        broadcasterQueue = std::move(m_pBroadcasterQueue);
        mark = std::move(m_pMark);
        // Copied for Unregister below; m_strName itself keeps its value, so Name still answers
        // after Cleanup.
        name = m_strName;
        wasCreated = m_bCreated;
        wasBroadcaster = m_bBroadcaster;
        m_pWindow = nullptr;
        m_bCreated = 0;
    }
    // Outside the lock: stopping the listener may run our owner's handlers.
    queue.reset();
    if (!wasCreated)
        return;
    if (wasBroadcaster) {
        // Released after the queue is gone, so the next broadcaster cannot get the mark while this
        // one's queue object still exists.
        mark.reset();
        m_bTransSubSystemInited = 0;
    } else {
        // To the broadcaster we registered with; a newer one never knew us.
        Unregister(name, kRegisterTimeout, broadcasterQueue.get());
    }
}

int CKeloTransceiver::IsOwnDelivery(std::uintptr_t wParam, std::intptr_t lParam) const {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_pQueue && m_pQueue->IsDelivering(wParam, lParam) ? 1 : 0;
}

// wParam is the message length and lParam the address of its bytes. The ownership check must come
// first, since lParam is read as a pointer only on its word.
int CKeloTransceiver::HandleBroadcasterMessage(std::uintptr_t wParam, std::intptr_t lParam) {
    if (!IsOwnDelivery(wParam, lParam))
        return 0;
    const auto* message = reinterpret_cast<const std::uint8_t*>(lParam);
    auto length = static_cast<std::uint32_t>(wParam);
    // A shorter message has no complete type. It is ignored, as unknown types are, yet the result
    // stays 1 because the delivery was ours.
    if (length >= 2) {
        std::uint16_t type = tessaro::GetU16(message);
        if (type == kRegister)
            OnRegisterMsg(message, length);
        else if (type == kUnregister)
            OnUnregisterMsg(message, length);
    }
    return 1;
}

// The length must be at least 2, or the unsigned subtraction wraps; both callers ask for 39 or
// more. The name ends at the first zero or at the end of the message, so a 39-byte message leaves
// 37 bytes of room and yields 36 characters.
std::string CKeloTransceiver::NameAt(const void* message, std::uint32_t length) {
    const char* text = static_cast<const char*>(message) + 2;
    std::size_t room = length - 2;
    return std::string(text, strnlen(text, room));
}

const ClientLink* CKeloTransceiver::FindClient(const std::string& name) const {
    auto it = std::find_if(m_clients.begin(), m_clients.end(),
                           [&](const ClientLink& c) { return c.Name() == name; });
    return it == m_clients.end() ? nullptr : &*it;
}

void CKeloTransceiver::OnRegisterMsg(const void* message, std::uint32_t length) {
    if (!message || length <= 38)
        return;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (!m_bCreated || !m_bBroadcaster)
        return;
    std::string name = NameAt(message, length);
    if (FindClient(name))
        return;
    // A full list may hold clients that died without unregistering.
    if (m_clients.size() >= kMaxClients)
        RemoveDeadClients();
    if (m_clients.size() < kMaxClients)
        m_clients.emplace_back(name);
}

void CKeloTransceiver::OnUnregisterMsg(const void* message, std::uint32_t length) {
    if (!message || length <= 38)
        return;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (!m_bBroadcaster)
        return;
    RemoveClient(NameAt(message, length));
}

void CKeloTransceiver::RemoveClient(const std::string& name) {
    m_clients.erase(std::remove_if(m_clients.begin(), m_clients.end(),
                                   [&](const ClientLink& c) { return c.Name() == name; }),
                    m_clients.end());
}

// Needs no created transceiver: the broadcaster's queue is opened for this one message and let go
// afterwards.
int CKeloTransceiver::Write(const void* data, std::uint32_t length, std::uint32_t timeout) {
    return WriteToBroadcaster(data, length, timeout, nullptr);
}

int CKeloTransceiver::WriteToBroadcaster(const void* data, std::uint32_t length,
                                         std::uint32_t timeout, CShmQueue* opened) {
    const unsigned type =
        data && length >= 2 ? tessaro::GetU16(static_cast<const std::uint8_t*>(data)) : 0;
    CShmQueue queue;
    if (!opened) {
        // None runs, or one is still starting; a planted file was told by Open.
        if (queue.Open(kBroadcasterName) != CShmQueue::kOk) {
            tessaro::LogDebug("no broadcaster to take message 0x%04x", type);
            return 0;
        }
        opened = &queue;
    }
    const int result = opened->Write(data, length, timeout);
    if (result == CShmQueue::kOk)
        return 1;
    if (result == CShmQueue::kNoServer)
        tessaro::LogDebug("the broadcaster has gone: message 0x%04x is not taken", type);
    else
        tessaro::LogWarning("the broadcaster's queue did not take message 0x%04x: %s", type,
                            CShmQueue::WhyNotWritten(result));
    return 0;
}

int CKeloTransceiver::SendMsgToAllClients(const void* data, std::uint32_t length) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (!m_bCreated || !m_bBroadcaster)
        return 0;
    std::size_t accepted = 0;
    std::vector<std::string> gone;
    for (ClientLink& client : m_clients) {
        const ClientLink::Outcome outcome = client.Send(data, length);
        if (outcome == ClientLink::kTaken)
            ++accepted;
        else if (outcome == ClientLink::kGone)
            gone.push_back(client.Name()); // died without unregistering: its place is free again
    }
    const std::size_t registered = m_clients.size();
    for (const std::string& name : gone)
        RemoveClient(name);
    return accepted == registered ? 1 : 0;
}

void CKeloTransceiver::RemoveDeadClients() {
    m_clients.erase(std::remove_if(m_clients.begin(), m_clients.end(),
                                   [](const ClientLink& c) {
                                       return CShmQueue::RemoveIfServerGone(c.Name()) != 0;
                                   }),
                    m_clients.end());
}

// A client asks through the queue it has held open since Create, not by name.
int CKeloTransceiver::IsBroadcasterAlive() const {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (!m_bCreated)
        return 0;
    if (m_bBroadcaster)
        return 1;
    // The broadcaster we registered with, not a newer one that never heard of us.
    return m_pBroadcasterQueue && m_pBroadcasterQueue->IsServerAlive() ? 1 : 0;
}

std::string CKeloTransceiver::LastError() const {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_strError;
}

// Takes the lock itself, so it works both before Create has locked and inside its locked part.
void CKeloTransceiver::SetError(const std::string& text) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_strError = text;
}

// Layout: type at 0, device at 2, key code at 6, 8 bytes in all.
int CKeloTransceiver::SendKeyEventToAllClients(std::uint32_t deviceId, std::uint16_t keyCode) {
    MessageBuffer m(kKeyEvent);
    PutU32(m.bytes + 2, deviceId);
    PutU16(m.bytes + 6, keyCode);
    return SendMsgToAllClients(m.bytes, 8);
}

// Layout: type at 0, device at 2, x at 6, y at 10, then one byte each for penDown and inRange, 16
// in all. The casts keep the bits of negative coordinates, so x = -1 travels as FF FF FF FF.
int CKeloTransceiver::SendTrackEventToAllClient(std::uint32_t deviceId, std::int32_t x,
                                                std::int32_t y, std::uint8_t penDown,
                                                std::uint8_t inRange) {
    MessageBuffer m(kTrackEvent);
    PutU32(m.bytes + 2, deviceId);
    PutU32(m.bytes + 6, static_cast<std::uint32_t>(x));
    PutU32(m.bytes + 10, static_cast<std::uint32_t>(y));
    m.bytes[14] = penDown;
    m.bytes[15] = inRange;
    return SendMsgToAllClients(m.bytes, 16);
}

// The full 128 bytes are sent whatever the length. After the 6-byte header 122 remain: longer data
// is cut, shorter data is followed by zeros, and null sends zeros only. The length itself is not
// sent.
int CKeloTransceiver::SendKeySetEventToAllClients(std::uint32_t deviceId, const void* data,
                                                  std::uint32_t length) {
    MessageBuffer m(kKeySet);
    PutU32(m.bytes + 2, deviceId);
    if (data)
        std::memcpy(m.bytes + 6, data, std::min<std::uint32_t>(length, 122));
    return SendMsgToAllClients(m.bytes, 128);
}

// Same type and layout as ConfigPaintboard, sent in the other direction.
int CKeloTransceiver::SendPaintboardCfgToAllClients(std::uint32_t value) {
    MessageBuffer m(kPaintboardCfg);
    PutU32(m.bytes + 2, value);
    return SendMsgToAllClients(m.bytes, 6);
}

int CKeloTransceiver::SendPenSettingToAllClients(std::uint32_t first, std::uint32_t second) {
    MessageBuffer m(kPenSetting);
    PutU32(m.bytes + 2, first);
    PutU32(m.bytes + 6, second);
    return SendMsgToAllClients(m.bytes, 10);
}

// Copies at most 36 characters, so byte 38 stays zero and ends the name for NameAt.
int CKeloTransceiver::WriteNameMessage(std::uint16_t type, const std::string& name,
                                       std::uint32_t timeout, CShmQueue* opened) {
    MessageBuffer m(type);
    std::memcpy(m.bytes + 2, name.data(), std::min(name.size(), kNameLength));
    return WriteToBroadcaster(m.bytes, kRegisterLength, timeout, opened);
}

// Only a name of exactly 36 characters is sent, since WriteNameMessage would cut a longer one and
// the broadcaster would then list a queue name that is not the client's.
int CKeloTransceiver::Register(const std::string& name, std::uint32_t timeout, CShmQueue* opened) {
    if (name.size() != kNameLength)
        return 0;
    return WriteNameMessage(kRegister, name, timeout, opened);
}

// Cleanup ignores the result: the client's queue is already gone by then, and SendMsgToAllClients
// drops names whose server has gone.
int CKeloTransceiver::Unregister(const std::string& name, std::uint32_t timeout,
                                 CShmQueue* opened) {
    return WriteNameMessage(kUnregister, name, timeout, opened);
}

// The type alone is the whole message, hence 2 bytes. Like the other commands below, it returns 1
// once the message is written, not once it has been carried out.
int CKeloTransceiver::ClearKeyBuffer(std::uint32_t timeout) {
    MessageBuffer m(kClearKeyBuffer);
    return Write(m.bytes, 2, timeout);
}

int CKeloTransceiver::ConfigPaintboard(std::uint32_t value, std::uint32_t timeout) {
    MessageBuffer m(kPaintboardCfg);
    PutU32(m.bytes + 2, value);
    return Write(m.bytes, 6, timeout);
}

// One byte follows the type, so 3 bytes are sent; the value is passed on unchecked.
int CKeloTransceiver::SwitchPaintboard(std::uint8_t on, std::uint32_t timeout) {
    MessageBuffer m(kSwitchPaintboard);
    m.bytes[2] = on;
    return Write(m.bytes, 3, timeout);
}

int CKeloTransceiver::CleanPaintboard(std::uint32_t timeout) {
    MessageBuffer m(kCleanPaintboard);
    return Write(m.bytes, 2, timeout);
}

// Same 10-byte layout as SendPenSettingToAllClients: type at 0, first at 2, second at 6.
int CKeloTransceiver::SetPaintPen(std::uint32_t first, std::uint32_t second,
                                  std::uint32_t timeout) {
    MessageBuffer m(kPenSetting);
    PutU32(m.bytes + 2, first);
    PutU32(m.bytes + 6, second);
    return Write(m.bytes, 10, timeout);
}

int CKeloTransceiver::CapturePicture(std::uint32_t timeout) {
    MessageBuffer m(kCapturePicture);
    return Write(m.bytes, 2, timeout);
}

int CKeloTransceiver::CaptureMovie(std::uint8_t start, std::uint32_t timeout) {
    MessageBuffer m(kCaptureMovie);
    m.bytes[2] = start;
    return Write(m.bytes, 3, timeout);
}

int CKeloTransceiver::IsCreated() const {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_bCreated;
}

int CKeloTransceiver::IsBroadcaster() const {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_bBroadcaster;
}

std::string CKeloTransceiver::Name() const {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_strName;
}

std::vector<std::string> CKeloTransceiver::Clients() const {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    std::vector<std::string> names;
    for (const ClientLink& client : m_clients)
        names.push_back(client.Name());
    return names;
}

std::uint64_t CKeloTransceiver::MissedBy(const std::string& name) const {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    const ClientLink* client = FindClient(name);
    return client ? client->Missed() : 0;
}
