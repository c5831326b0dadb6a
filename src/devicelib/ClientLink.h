#pragma once
// The broadcaster's hold on one registered client: the client's queue, kept
// open from message to message, and what the client missed. A client whose
// queue is full is skipped at once, so a client that stopped reading (a
// frozen process) holds back neither the sender nor the clients after it.
#include <cstdint>
#include <memory>
#include <string>

class CShmQueue;

class ClientLink {
  public:
    enum Outcome {
        kTaken,   // the message is in the client's queue
        kSkipped, // its queue is full (or its locks stay held): counted as missed
        kGone,    // nobody serves its queue any more
        kRefused, // any other failure; the queue is opened afresh next time
    };

    explicit ClientLink(std::string name);
    ~ClientLink();
    ClientLink(ClientLink&&) noexcept;
    ClientLink& operator=(ClientLink&&) noexcept;

    const std::string& Name() const { return m_strName; }
    Outcome Send(const void* data, std::uint32_t length);
    // Messages skipped over the link's life because the client's queue was
    // full (or a stopped side held its locks).
    std::uint64_t Missed() const { return m_nMissed; }

  private:
    Outcome Failed(int result);

    std::string m_strName;
    std::unique_ptr<CShmQueue> m_pQueue;
    std::uint64_t m_nMissed = 0;
    std::uint64_t m_nMissedInStall = 0;
    bool m_bStalled = false;
};
