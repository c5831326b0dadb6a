#include "devicelib/ClientLink.h"

#include "devicelib/CShmQueue.h"
#include "devicelib/TessaroLog.h"

#include <utility>

namespace {
// A live reader holds the queue's locks for a few copies; a client that
// stopped while holding one costs this once, then nothing while it stays full.
constexpr std::uint32_t kLockWait = 5;
} // namespace

ClientLink::ClientLink(std::string name) : m_strName(std::move(name)) {}
ClientLink::~ClientLink() = default;
ClientLink::ClientLink(ClientLink&&) noexcept = default;
ClientLink& ClientLink::operator=(ClientLink&&) noexcept = default;

ClientLink::Outcome ClientLink::Send(const void* data, std::uint32_t length) {
    if (!m_pQueue) {
        auto queue = std::make_unique<CShmQueue>();
        const int opened = queue->Open(m_strName);
        if (opened != CShmQueue::kOk)
            return Failed(opened);
        m_pQueue = std::move(queue);
    }
    const int result = m_pQueue->WriteIfRoom(data, length, m_bStalled ? 0 : kLockWait);
    if (result == CShmQueue::kOk) {
        if (m_bStalled)
            tessaro::LogDebug("client %s reads again; it missed %llu messages", m_strName.c_str(),
                              static_cast<unsigned long long>(m_nMissedInStall));
        m_bStalled = false;
        m_nMissedInStall = 0;
        tessaro::Recovered(m_strName);
        return kTaken;
    }
    if (result == CShmQueue::kTimeout) {
        ++m_nMissed;
        ++m_nMissedInStall;
        if (!m_bStalled && tessaro::FirstFailure(m_strName))
            tessaro::LogWarning("client %s does not read its messages: it is skipped while its "
                                "queue stays full",
                                m_strName.c_str());
        m_bStalled = true;
        return kSkipped;
    }
    return Failed(result);
}

ClientLink::Outcome ClientLink::Failed(int result) {
    // The file may since hold a newer queue under the name: look again next time.
    m_pQueue.reset();
    if (CShmQueue::RemoveIfServerGone(m_strName)) {
        tessaro::LogDebug("client %s has gone without unregistering", m_strName.c_str());
        tessaro::Recovered(m_strName);
        return kGone;
    }
    if (tessaro::FirstFailure(m_strName))
        tessaro::LogWarning("client %s did not take a message: %s", m_strName.c_str(),
                            CShmQueue::WhyNotWritten(result));
    return kRefused;
}
