/*
 * Simulates a USB receiver in memory. Reports put in by Enqueue, or made as answers to what Write
 * receives, wait in m_in as pieces that Read hands out one at a time. m_mutex guards this state,
 * and methods ending in Locked expect it to be held; the log has a mutex of its own. Each caller
 * passes the generation it was opened under, and Unplug and Reset advance the current one, which
 * makes older handles fail with -ENODEV.
 */
#include "SimReceiver.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace sim {

using pavix::ReportKind;

namespace {
constexpr std::uint16_t kVendor = 0x0138, kProduct = 0x0138;
constexpr int kBaselineChunk = 56;

std::string Hex(const std::uint8_t* p, int n) {
    std::string s;
    char b[4];
    for (int i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02x", p[i]);
        s += b;
    }
    return s;
}
} // namespace

void PutBE32(std::uint8_t* at, std::uint32_t v) {
    at[0] = std::uint8_t(v >> 24);
    at[1] = std::uint8_t(v >> 16);
    at[2] = std::uint8_t(v >> 8);
    at[3] = std::uint8_t(v);
}

// Big-endian: 300, which is 0x012C, is stored as 01 2C.
void PutBE16(std::uint8_t* at, std::uint16_t v) {
    at[0] = std::uint8_t(v >> 8);
    at[1] = std::uint8_t(v);
}

void MakeReport(std::uint8_t* out, pavix::ReportKind kind, const std::uint8_t* payload,
                int length) {
    std::memset(out, 0, kPacketSize);
    // A payload that does not fit behind the two header bytes is cut off, and the length byte then
    // states the shortened size.
    if (length > kPacketSize - 2)
        length = kPacketSize - 2;
    out[0] = pavix::KindByte(kind);
    // The length sits in the upper six bits: 6 payload bytes give 24, and AnswerLocked gets 6 back
    // with 24 >> 2.
    out[1] = std::uint8_t(length << 2);
    if (payload && length > 0)
        std::memcpy(out + 2, payload, length);
}

Receiver& Receiver::Instance() {
    static Receiver receiver;
    return receiver;
}

Receiver::Receiver() : m_start(std::chrono::steady_clock::now()) {
    if (const char* path = std::getenv("PAVIX_SIM_LOG"); path && *path)
        m_logFd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
}

Receiver::~Receiver() {
    // Logged before the lock is taken, because Log locks m_logMutex itself and would otherwise
    // deadlock.
    Log("receiver gone");
    std::lock_guard lock(m_logMutex);
    if (m_logFd >= 0)
        ::close(m_logFd);
    m_logFd = -1;
}

// Never takes m_mutex, so it cannot block on the receiver's state. Each line starts with the
// milliseconds since construction, as in "1500 unplug".
void Receiver::Log(const std::string& line) {
    if (m_logFd < 0)
        return;
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - m_start)
                  .count();
    std::string text = std::to_string(ms) + " " + line + "\n";
    std::lock_guard lock(m_logMutex);
    // One write per line so that lines from several threads never interleave.
    [[maybe_unused]] auto n = ::write(m_logFd, text.data(), text.size());
}

// Returns the number of bytes copied or a negative errno value. A timeout of 0 or less waits
// without limit.
int Receiver::Read(unsigned generation, char* bytes, int size, int timeoutMs) {
    if (size <= 0 || !bytes)
        return -EINVAL;
    std::unique_lock lock(m_mutex);
    // Comparing generations catches a quick unplug and replug: a handle from generation 3 stays
    // dead once Unplug has made it 4, although the receiver is plugged in again.
    auto gone = [&] { return !m_plugged || generation != m_generation; };
    if (gone())
        return -ENODEV;
    // Being gone also ends the wait, so Unplug and Reset release a blocked reader at once.
    auto ready = [&] { return !m_in.empty() || gone(); };
    if (timeoutMs <= 0)
        m_dataReady.wait(lock, ready);
    else if (!m_dataReady.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready))
        return -ETIMEDOUT;
    if (gone())
        return -ENODEV;
    // One call never joins two pieces. A 20-byte piece read with size 8 yields 8 bytes, and the
    // other 12 stay at the front for the next call.
    auto& piece = m_in.front();
    int n = std::min<int>(size, int(piece.size()));
    std::memcpy(bytes, piece.data(), n);
    piece.erase(piece.begin(), piece.begin() + n);
    if (piece.empty())
        m_in.pop_front();
    return n;
}

int Receiver::Write(unsigned generation, const char* bytes, int size) {
    if (size < 0 || (!bytes && size > 0))
        return -EINVAL;
    std::unique_lock lock(m_mutex);
    if (!m_plugged || generation != m_generation)
        return -ENODEV;
    auto* p = reinterpret_cast<const std::uint8_t*>(bytes);
    // The counter and m_lastWrite record what the caller offered, even if a short write then
    // accepts less.
    ++m_writes;
    m_lastWrite.assign(p, p + size);
    int written = size;
    // A short write is used up by one call; -1 means none is set, while 0 is a real setting that
    // accepts no bytes.
    if (m_shortWrite >= 0) {
        written = std::min(size, m_shortWrite);
        m_shortWrite = -1;
    }
    // Released so that formatting and file output do not hold up readers. The receiver may be
    // unplugged meanwhile, in which case EnqueueLocked discards the answer.
    lock.unlock();
    Log("write ep=0x02 n=" + std::to_string(size) + " written=" + std::to_string(written) + " " +
        Hex(p, size));
    lock.lock();
    // A receiver acts only on whole packets.
    if (written == kPacketSize && size == kPacketSize)
        AnswerLocked(p);
    return written;
}

// Called with m_mutex held. Packets that match no known form get no answer.
void Receiver::AnswerLocked(const std::uint8_t* packet) {
    const std::uint8_t* payload = packet + 2;
    int length = packet[1] >> 2;
    if (packet[0] != pavix::kCommandPacketType)
        return;
    if (length >= 5 && payload[0] == 0x00 && payload[1] == 0xFF) {
        // A setting command: acknowledge it; a channel change also reports its result.
        std::uint8_t answer[6] = {0x00, 0xFF, payload[2], payload[3], payload[4], 0};
        std::uint8_t report[kPacketSize];
        // Bytes 7 and 4 mark a channel change, with the new channel in payload[2]. Under Success,
        // 00 FF 05 07 04 sets m_channel to 5 and is answered by 00 FF 05 07 04 01; a refusal ends
        // in 00 and leaves m_channel alone. Silence omits even the acknowledgement.
        if (payload[3] == 7 && payload[4] == 4) {
            if (m_channelAnswer == ChannelAnswer::Silence)
                return;
            bool ok = m_channelAnswer == ChannelAnswer::Success;
            if (ok)
                m_channel = payload[2];
            answer[5] = ok ? 1 : 0;
        }
        MakeReport(report, ReportKind::CommandReply, answer, sizeof answer);
        EnqueueLocked(report);
        return;
    }
    // Frame requests are exactly six bytes long and are ignored unless a frame is enabled.
    if (length == 6 && payload[0] == 0 && m_frame.enabled) {
        switch (payload[1]) {
        case 254:
        case 252:
            ServeHeaderLocked();
            break;
        case 253:
            ServeBaselineLocked();
            break;
        default: // 240: the frame has all it needs
            break;
        }
    }
}

// Payload layout: frame id in bytes 0 to 3, four single-byte settings in 4 to 7, then the x and y
// beam counts with two bytes each.
void Receiver::ServeHeaderLocked() {
    std::uint8_t p[12];
    PutBE32(p, m_frame.frameId);
    p[4] = m_frame.xThreshold;
    p[5] = m_frame.yThreshold;
    p[6] = m_frame.darkPlus10;
    p[7] = m_frame.fourth;
    PutBE16(p + 8, m_frame.xBeams);
    PutBE16(p + 10, m_frame.yBeams);
    std::uint8_t report[kPacketSize];
    MakeReport(report, ReportKind::ScanHeader, p, sizeof p);
    EnqueueLocked(report);
}

void Receiver::ServeBaselineLocked() {
    int beams = m_frame.xBeams + m_frame.yBeams;
    // Each report carries the frame id, the index of its first beam and 56 levels. For 100 beams
    // two reports go out, starting at 0 and 56; the second is filled to the end, so its last 12
    // levels lie beyond the beams.
    for (int first = 0; first < beams; first += kBaselineChunk) {
        std::uint8_t p[62];
        PutBE32(p, m_frame.frameId);
        PutBE16(p + 4, std::uint16_t(first));
        std::memset(p + 6, m_frame.baseline, kBaselineChunk);
        std::uint8_t report[kPacketSize];
        MakeReport(report, ReportKind::ScanBaseline, p, sizeof p);
        EnqueueLocked(report);
    }
}

void Receiver::Enqueue(const std::uint8_t* report) {
    std::lock_guard lock(m_mutex);
    EnqueueLocked(report);
}

void Receiver::EnqueueLocked(const std::uint8_t* report) {
    if (!m_plugged)
        return; // nothing reaches a pulled receiver
    int offset = 0;
    // Cuts the report as Split asked: {8, 16} queues 8 bytes, 16 bytes and then the remainder. A
    // size that is not positive or would run past the packet ends the cutting, and what is left
    // goes out as one piece.
    for (int piece : m_split) {
        if (piece <= 0 || offset + piece > kPacketSize)
            break;
        m_in.emplace_back(report + offset, report + offset + piece);
        offset += piece;
    }
    // A split applies to one report only. A report dropped while unplugged does not use it up,
    // since that return comes earlier.
    m_split.clear();
    if (offset < kPacketSize)
        m_in.emplace_back(report + offset, report + kPacketSize);
    m_dataReady.notify_all();
}

void Receiver::Split(std::vector<int> pieces) {
    std::lock_guard lock(m_mutex);
    m_split = std::move(pieces);
}

void Receiver::SetChannelAnswer(ChannelAnswer answer) {
    std::lock_guard lock(m_mutex);
    m_channelAnswer = answer;
}

void Receiver::SetShortWrite(int bytes) {
    std::lock_guard lock(m_mutex);
    m_shortWrite = bytes;
}

void Receiver::SetFrame(const FrameGeometry& frame) {
    std::lock_guard lock(m_mutex);
    m_frame = frame;
}

// With a type of 0 or more, each later OnOpened queues a DeviceType report; a negative one turns
// that off.
void Receiver::SetDeviceTypeOnOpen(int type) {
    std::lock_guard lock(m_mutex);
    m_deviceTypeOnOpen = type;
}

bool Receiver::Plugged() const {
    std::lock_guard lock(m_mutex);
    return m_plugged;
}

unsigned Receiver::Generation() const {
    std::lock_guard lock(m_mutex);
    return m_generation;
}

void Receiver::OnOpened(const std::string& where) {
    Log("open " + where);
    std::lock_guard lock(m_mutex);
    if (m_deviceTypeOnOpen >= 0) {
        // The type travels in the fifth payload byte, after four zeros.
        std::uint8_t p[5] = {0, 0, 0, 0, std::uint8_t(m_deviceTypeOnOpen)};
        std::uint8_t report[kPacketSize];
        MakeReport(report, ReportKind::DeviceType, p, sizeof p);
        EnqueueLocked(report);
    }
}

void Receiver::OnClosed() {
    Log("close");
}

void Receiver::OnClearHalt(unsigned endpoint) {
    {
        std::lock_guard lock(m_mutex);
        ++m_haltClears;
    }
    char b[16];
    std::snprintf(b, sizeof b, "0x%02x", endpoint);
    Log(std::string("clear_halt ep=") + b);
}

void Receiver::Unplug() {
    {
        std::lock_guard lock(m_mutex);
        if (!m_plugged)
            return;
        // Flag, generation and queue change under one lock, so a woken reader finds the receiver
        // gone and no old data left. The log line and the hot-plug event follow after the lock is
        // released.
        m_plugged = false;
        ++m_generation;
        m_in.clear();
        m_dataReady.notify_all();
    }
    Log("unplug");
    PushHotPlugEvent(2, kVendor, kProduct);
}

// Leaves the generation alone, as Unplug has already advanced it; handles opened from now on use
// the current value.
void Receiver::Replug() {
    {
        std::lock_guard lock(m_mutex);
        if (m_plugged)
            return;
        m_plugged = true;
    }
    Log("replug");
    PushHotPlugEvent(1, kVendor, kProduct);
}

// Plugs the receiver in without a hot-plug event, and the new generation cuts off handles opened
// before the reset.
void Receiver::Reset() {
    std::lock_guard lock(m_mutex);
    m_in.clear();
    m_split.clear();
    m_plugged = true;
    ++m_generation;
    m_channelAnswer = ChannelAnswer::Success;
    m_shortWrite = -1;
    m_frame = FrameGeometry{};
    m_deviceTypeOnOpen = -1;
    m_writes = 0;
    m_haltClears = 0;
    m_lastWrite.clear();
    m_dataReady.notify_all();
}

unsigned Receiver::HaltClears() const {
    std::lock_guard lock(m_mutex);
    return m_haltClears;
}

unsigned Receiver::WriteCount() const {
    std::lock_guard lock(m_mutex);
    return m_writes;
}

std::vector<std::uint8_t> Receiver::LastWrite() const {
    std::lock_guard lock(m_mutex);
    return m_lastWrite;
}

// Counts queued pieces, not bytes or reports: a report split in three counts as three.
std::size_t Receiver::Pending() const {
    std::lock_guard lock(m_mutex);
    return m_in.size();
}

} // namespace sim
