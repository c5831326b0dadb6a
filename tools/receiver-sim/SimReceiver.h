#pragma once
// The simulated receiver: what it has to send on its IN endpoint, how it
// answers the packets written to its OUT endpoint, and whether it is plugged
// in. One instance per process, shared by every handle and by the control
// channels (scenario, socket, pavix_sim_command).
#include "receiver/ReportKind.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace sim {

constexpr int kPacketSize = 64;

enum class ChannelAnswer { Success, Failure, Silence };

struct FrameGeometry {
    bool enabled = false;
    std::uint32_t frameId = 0;
    std::uint8_t xThreshold = 30, yThreshold = 30, darkPlus10 = 30, fourth = 60;
    std::uint16_t xBeams = 0, yBeams = 0;
    std::uint8_t baseline = 200;
};

class Receiver {
  public:
    static Receiver& Instance();
    ~Receiver();

    // USB side. Reads wait up to timeoutMs for data; a report may be handed
    // out in several pieces (see Split). Both return libusb-style results.
    int Read(unsigned generation, char* bytes, int size, int timeoutMs);
    int Write(unsigned generation, const char* bytes, int size);
    bool Plugged() const;
    // Bumped by every unplug, so handles opened before it fail with -ENODEV.
    unsigned Generation() const;
    void OnOpened(const std::string& where);
    void OnClosed();
    void OnClearHalt(unsigned endpoint);

    // Control side.
    void Enqueue(const std::uint8_t* report); // kPacketSize bytes
    void Split(std::vector<int> pieces);      // pieces of the next report
    void SetChannelAnswer(ChannelAnswer answer);
    void SetShortWrite(int bytes);
    void SetFrame(const FrameGeometry& frame);
    void SetDeviceTypeOnOpen(int type);
    void Unplug();
    void Replug();
    void Reset();
    unsigned WriteCount() const;
    unsigned HaltClears() const;
    std::vector<std::uint8_t> LastWrite() const;
    std::size_t Pending() const;

    // Called on every packet the program writes and on device events.
    void Log(const std::string& line);

  private:
    Receiver();
    void EnqueueLocked(const std::uint8_t* report);
    void AnswerLocked(const std::uint8_t* packet);
    void ServeHeaderLocked();
    void ServeBaselineLocked();

    mutable std::mutex m_mutex;
    std::condition_variable m_dataReady;
    std::deque<std::vector<std::uint8_t>> m_in; // pieces waiting to be read
    std::vector<int> m_split;
    bool m_plugged = true;
    unsigned m_generation = 1;
    ChannelAnswer m_channelAnswer = ChannelAnswer::Success;
    std::uint8_t m_channel = 6;
    int m_shortWrite = -1;
    FrameGeometry m_frame;
    int m_deviceTypeOnOpen = -1;
    unsigned m_writes = 0;
    unsigned m_haltClears = 0;
    std::vector<std::uint8_t> m_lastWrite;
    std::chrono::steady_clock::time_point m_start;
    std::mutex m_logMutex;
    int m_logFd = -1;
};

// Builds the 64-byte report of a kind with a payload.
void MakeReport(std::uint8_t* out, pavix::ReportKind kind, const std::uint8_t* payload, int length);
void PutBE32(std::uint8_t* at, std::uint32_t v);
void PutBE16(std::uint8_t* at, std::uint16_t v);

// Hot-plug event queue that pavix_hotplug_* hand out.
void PushHotPlugEvent(int kind, unsigned vendor, unsigned product);

} // namespace sim
