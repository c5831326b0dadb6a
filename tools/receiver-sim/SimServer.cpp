/*
 * Turns text commands into reports for the simulated receiver and into changes of its state, plays
 * such commands from a timed scenario, and keeps a queue of hot-plug events. Lines from the
 * socket, the scenario thread and pavix_sim_command go through Execute, which parses them, builds
 * a payload where one is needed and hands the report to Receiver::Instance(). StartServers brings
 * up the socket and, if a scenario is configured, its thread, which waits for OnReceiverOpened
 * before its clock runs. The scenario's start flag and the hot-plug queue with its pipe are
 * guarded by separate mutexes.
 */
#include "SimServer.h"

#include "ControlSocket.h"
#include "SimControl.h"
#include "SimReceiver.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <stop_token>
#include <sys/types.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace sim {

using pavix::ReportKind;

namespace {

// Base 0 accepts decimal, hex and octal: 0x1f gives 31, but 010 gives 8. The whole word must be
// used up, so 12ab is refused.
bool Number(const std::string& word, unsigned long& out) {
    if (word.empty())
        return false;
    char* end = nullptr;
    // ULONG_MAX may be a real value or an overflow. Only errno tells them apart, and strtoul does
    // not clear it.
    errno = 0;
    out = std::strtoul(word.c_str(), &end, 0);
    return errno == 0 && end && *end == '\0';
}

// Reads the remaining words as numbers, at least min of them.
bool Numbers(std::istringstream& in, std::vector<unsigned long>& out, std::size_t min) {
    std::string word;
    while (in >> word) {
        unsigned long v;
        if (!Number(word, v))
            return false;
        // Appends to out, so callers pass an empty vector. One bad word fails the whole list, even
        // after min numbers were read.
        out.push_back(v);
    }
    return out.size() >= min;
}

std::string Hex(const std::vector<std::uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (auto b : bytes) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

void Send(ReportKind kind, const std::uint8_t* payload, int length) {
    std::uint8_t report[kPacketSize];
    MakeReport(report, kind, payload, length);
    Receiver::Instance().Enqueue(report);
}

// Needs at least four values in v, which Execute checks. Payload: id in bytes 0-3, x in 4-5, y in
// 6-7, flags in 8, q1 and q2 in 9-10, extras in 12-13; whatever is not given stays zero.
std::string PenSample(ReportKind kind, const std::vector<unsigned long>& v) {
    // id x y flags [q1 q2] [extra1 extra2] for the pad; id x y flags [extra1 extra2] for the board
    std::uint8_t p[14] = {};
    PutBE32(p, std::uint32_t(v[0]));
    PutBE16(p + 4, std::uint16_t(v[1]));
    PutBE16(p + 6, std::uint16_t(v[2]));
    p[8] = std::uint8_t(v[3]);
    std::size_t extra = 4;
    // Six values on a pad are q1 and q2, so its extras need eight; on a board the fifth and sixth
    // values are already the extras.
    if (kind == ReportKind::PadTrack && v.size() >= 6) {
        p[9] = std::uint8_t(v[4]);
        p[10] = std::uint8_t(v[5]);
        extra = 6;
    }
    if (v.size() >= extra + 2) {
        p[12] = std::uint8_t(v[extra]);
        p[13] = std::uint8_t(v[extra + 1]);
    }
    Send(kind, p, sizeof p);
    return "ok";
}

// Builds the beams from a fill value plus single overrides, and sends only once every word has
// parsed, so a bad override queues nothing.
std::string ScanHalf(std::istringstream& in) {
    // frame first seq count fill [index=value ...]
    std::vector<unsigned long> v;
    std::string word;
    std::uint8_t p[62] = {};
    for (int i = 0; i < 5; ++i) {
        unsigned long n;
        if (!(in >> word) || !Number(word, n))
            return "error scan needs frame first seq count fill";
        v.push_back(n);
    }
    // The 7 header bytes and 55 beams fill p exactly; a larger count is cut to 55 rather than
    // refused.
    unsigned count = std::min<unsigned long>(v[3], 55);
    PutBE32(p, std::uint32_t(v[0]));
    PutBE16(p + 4, std::uint16_t(v[1]));
    p[6] = std::uint8_t(v[2]);
    std::memset(p + 7, int(v[4]), count);
    while (in >> word) {
        auto eq = word.find('=');
        unsigned long index, value;
        // The index counts from the start of this half and must lie below the clamped count, which
        // keeps the write inside p. For example, 3=200 puts 200 into p[10].
        if (eq == std::string::npos || !Number(word.substr(0, eq), index) ||
            !Number(word.substr(eq + 1), value) || index >= count)
            return "error bad beam " + word;
        p[7 + index] = std::uint8_t(value);
    }
    Send(ReportKind::ScanHalf, p, int(7 + count));
    return "ok";
}

// Joins the words first, so "01 02" and "0102" mean the same. The bytes go out as the whole
// report, without MakeReport, and a short line is padded with zeros to kPacketSize.
std::string Raw(std::istringstream& in) {
    std::string hex, word;
    while (in >> word)
        hex += word;
    if (hex.size() % 2 || hex.size() > 2 * kPacketSize)
        return "error raw takes up to 64 bytes of hex";
    std::uint8_t report[kPacketSize] = {};
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        unsigned long b;
        // The 0x prefix makes Number read the two digits as hex; without it "10" would be ten.
        if (!Number("0x" + hex.substr(i, 2), b))
            return "error bad hex";
        report[i / 2] = std::uint8_t(b);
    }
    Receiver::Instance().Enqueue(report);
    return "ok";
}

} // namespace

// Defined below with the event queue; the reset command needs it here.
void ClearHotPlugEvents();

// Blank lines and comments answer "ok". The other verbs check their arguments before touching the
// receiver, so a command that answers "error" has changed nothing.
std::string Execute(const std::string& line) {
    std::istringstream in(line);
    std::string verb;
    if (!(in >> verb) || verb[0] == '#')
        return "ok";
    Receiver& r = Receiver::Instance();
    std::vector<unsigned long> v;
    if (verb == "pad" || verb == "board") {
        if (!Numbers(in, v, 4))
            return "error " + verb + " needs id x y flags";
        return PenSample(verb == "pad" ? ReportKind::PadTrack : ReportKind::BoardTrack, v);
    }
    if (verb == "key") {
        if (!Numbers(in, v, 2) || v.size() % 2 || v.size() > 20)
            return "error key needs id word pairs (at most 10)";
        std::uint8_t p[60] = {};
        // Each pair of numbers becomes 6 bytes, a 4-byte id and a 2-byte word. With i stepping by
        // 2 the offset is 3 * i: the second pair (i = 2) starts at byte 6, and ten pairs fill the
        // 60 bytes.
        for (std::size_t i = 0; i < v.size(); i += 2) {
            PutBE32(p + 3 * i, std::uint32_t(v[i]));
            PutBE16(p + 3 * i + 4, std::uint16_t(v[i + 1]));
        }
        Send(ReportKind::HotKeys, p, int(3 * v.size()));
        return "ok";
    }
    if (verb == "devtype") {
        if (!Numbers(in, v, 1))
            return "error devtype needs a type";
        std::uint8_t p[5] = {};
        // The command takes the type first and an optional id second, while the payload has the id
        // first and the type in byte 4.
        PutBE32(p, v.size() > 1 ? std::uint32_t(v[1]) : 0);
        p[4] = std::uint8_t(v[0]);
        Send(ReportKind::DeviceType, p, sizeof p);
        return "ok";
    }
    if (verb == "ondevtype") {
        if (!Numbers(in, v, 1))
            return "error ondevtype needs a type";
        r.SetDeviceTypeOnOpen(int(v[0]));
        return "ok";
    }
    if (verb == "frame") {
        // frame id xthreshold ythreshold dark+10 fourth xbeams ybeams [baseline]
        if (!Numbers(in, v, 7))
            return "error frame needs id xt yt dark p4 xbeams ybeams [baseline]";
        FrameGeometry f;
        f.enabled = true;
        f.frameId = std::uint32_t(v[0]);
        f.xThreshold = std::uint8_t(v[1]);
        f.yThreshold = std::uint8_t(v[2]);
        f.darkPlus10 = std::uint8_t(v[3]);
        f.fourth = std::uint8_t(v[4]);
        f.xBeams = std::uint16_t(v[5]);
        f.yBeams = std::uint16_t(v[6]);
        if (v.size() > 7)
            f.baseline = std::uint8_t(v[7]);
        r.SetFrame(f);
        return "ok";
    }
    if (verb == "scan")
        return ScanHalf(in);
    if (verb == "raw")
        return Raw(in);
    if (verb == "split") {
        if (!Numbers(in, v, 1))
            return "error split needs sizes";
        int total = 0;
        std::vector<int> pieces;
        // The sizes may add up to less than a packet; a zero piece is refused.
        for (auto n : v) {
            total += int(n);
            pieces.push_back(int(n));
        }
        if (total > kPacketSize || std::find(pieces.begin(), pieces.end(), 0) != pieces.end())
            return "error pieces must be nonzero and add up to at most 64";
        r.Split(std::move(pieces));
        return "ok";
    }
    if (verb == "channel") {
        std::string how;
        in >> how;
        if (how == "ok")
            r.SetChannelAnswer(ChannelAnswer::Success);
        else if (how == "fail")
            r.SetChannelAnswer(ChannelAnswer::Failure);
        else if (how == "silent")
            r.SetChannelAnswer(ChannelAnswer::Silence);
        else
            return "error channel takes ok, fail or silent";
        return "ok";
    }
    if (verb == "shortwrite") {
        if (!Numbers(in, v, 1) || v[0] > 64)
            return "error shortwrite needs a byte count up to 64";
        r.SetShortWrite(int(v[0]));
        return "ok";
    }
    if (verb == "unplug") {
        r.Unplug();
        return "ok";
    }
    if (verb == "replug") {
        r.Replug();
        return "ok";
    }
    if (verb == "reset") {
        // The hot-plug queue lives here and not in the receiver, so a reset has to empty both.
        r.Reset();
        ClearHotPlugEvents();
        return "ok";
    }
    if (verb == "writes")
        return "ok " + std::to_string(r.WriteCount());
    if (verb == "halts")
        return "ok " + std::to_string(r.HaltClears());
    if (verb == "lastwrite")
        return "ok " + Hex(r.LastWrite());
    if (verb == "pending")
        return "ok " + std::to_string(r.Pending());
    return "error unknown command " + verb;
}

// --- scenario and socket ------------------------------------------------

namespace {

// atMs counts from the first open, also for lines written with "+", which LoadScenario has already
// added up.
struct Step {
    long atMs;
    std::string command;
};

std::mutex g_scenarioMutex;
// The _any variant is needed because its waits accept a stop_token, so stopping the thread wakes
// it.
std::condition_variable_any g_scenarioStart;
bool g_opened = false;

// Lines: "<ms> <command>" at ms after the first open, or "+<ms> <command>"
// ms after the previous line; '#' starts a comment.
std::vector<Step> LoadScenario(const char* path) {
    std::vector<Step> steps;
    std::ifstream file(path);
    std::string line;
    long last = 0;
    int number = 0;
    while (std::getline(file, line)) {
        ++number;
        std::istringstream in(line);
        std::string when;
        if (!(in >> when) || when[0] == '#')
            continue;
        bool relative = when[0] == '+';
        unsigned long ms;
        if (!Number(relative ? when.substr(1) : when, ms)) {
            Receiver::Instance().Log("scenario line " + std::to_string(number) + " ignored");
            continue;
        }
        // An absolute line also becomes the base for the next "+": 100, +50, +50 run at 100, 150
        // and 200 ms. A line that was ignored does not move the base.
        last = relative ? last + long(ms) : long(ms);
        std::string rest;
        std::getline(in, rest);
        steps.push_back({last, rest});
    }
    return steps;
}

// Steps run in file order, not sorted by time; one whose time has already passed runs at once.
void PlayScenario(std::stop_token stop, std::vector<Step> steps) {
    std::unique_lock lock(g_scenarioMutex);
    if (!g_scenarioStart.wait(lock, stop, [] { return g_opened; }))
        return;
    auto start = std::chrono::steady_clock::now();
    for (const auto& step : steps) {
        // The predicate stays false so that only the deadline or a stop request ends the wait.
        // Deadlines are counted from start, so the time a command takes does not add up over the
        // steps.
        g_scenarioStart.wait_until(lock, stop, start + std::chrono::milliseconds(step.atMs),
                                   [] { return false; });
        if (stop.stop_requested())
            return;
        // Released while the command runs, so that OnReceiverOpened, which takes the same mutex,
        // is not held up by it.
        lock.unlock();
        std::string answer = Execute(step.command);
        if (answer.rfind("ok", 0) != 0)
            Receiver::Instance().Log("scenario: " + answer);
        lock.lock();
    }
    Receiver::Instance().Log("scenario done");
}

// The simulator's own threads, which all write into the receiver.
struct Servers {
    // Calling Instance() here completes the receiver's static before that of the servers, which
    // gives the order of destruction described below.
    Servers()
        : receiver(Receiver::Instance()),
          socket(Execute, [this](const std::string& line) { receiver.Log(line); }) {}
    Receiver& receiver;
    ControlSocket socket;
    std::jthread scenario; // last: stopped first
};

// Made after the receiver, so that at exit the servers are stopped and
// joined before it is destroyed (statics go in the reverse order of their
// making). A forked child that exits normally never had its parent's
// threads: it leaves them alone rather than wait for them for ever.
class ServersUntilExit {
  public:
    ServersUntilExit() : m_servers(std::make_unique<Servers>()), m_owner(::getpid()) {}
    ~ServersUntilExit() {
        if (::getpid() != m_owner)
            (void)m_servers.release();
    }
    Servers& Get() { return *m_servers; }

  private:
    std::unique_ptr<Servers> m_servers;
    pid_t m_owner;
};

// The servers are built on the first call, and a process that never makes one has none of these
// threads.
Servers& TheServers() {
    static ServersUntilExit servers;
    return servers.Get();
}

} // namespace

// A variable set to an empty string counts as unset. The user id in the last fallback keeps the
// sockets of different users apart in /tmp.
std::string SocketPath() {
    if (const char* p = std::getenv("PAVIX_SIM_SOCKET"); p && *p)
        return p;
    if (const char* dir = std::getenv("XDG_RUNTIME_DIR"); dir && *dir)
        return std::string(dir) + "/pavix-receiver-sim";
    return "/tmp/pavix-receiver-sim-" + std::to_string(getuid());
}

void StartServers() {
    Servers& servers = TheServers();
    servers.socket.Start(SocketPath());
    if (const char* path = std::getenv("PAVIX_SIM_SCENARIO"); path && *path) {
        auto steps = LoadScenario(path);
        servers.receiver.Log("scenario " + std::string(path) + " with " +
                             std::to_string(steps.size()) + " steps");
        // std::jthread passes its own stop_token as the first argument of PlayScenario; its
        // destructor requests the stop and joins.
        servers.scenario = std::jthread(PlayScenario, std::move(steps));
    }
}

// Only the first open counts: g_opened is not set back, so later opens do not restart the
// scenario's clock.
void OnReceiverOpened() {
    std::lock_guard lock(g_scenarioMutex);
    if (!g_opened) {
        g_opened = true;
        g_scenarioStart.notify_all();
    }
}

// --- hot-plug events ------------------------------------------------------

namespace {
struct HotPlugEvent {
    int kind;
    unsigned vendor, product;
};
std::mutex g_hotplugMutex;
std::deque<HotPlugEvent> g_hotplug;
// Read end, then write end. Each event puts one byte in, so that a program can poll for events.
int g_hotplugPipe[2] = {-1, -1};

// The caller holds g_hotplugMutex. After a failure both ends are -1 and the next call tries again.
// O_NONBLOCK lets the draining loop in ClearHotPlugEvents end on an empty pipe instead of hanging.
void EnsurePipeLocked() {
    if (g_hotplugPipe[0] < 0 && ::pipe2(g_hotplugPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        g_hotplugPipe[0] = g_hotplugPipe[1] = -1;
}
} // namespace

void ClearHotPlugEvents() {
    std::lock_guard lock(g_hotplugMutex);
    g_hotplug.clear();
    // The bytes must go together with the events, or the descriptor would stay readable with
    // nothing queued.
    char bytes[64];
    while (g_hotplugPipe[0] >= 0 && ::read(g_hotplugPipe[0], bytes, sizeof bytes) > 0)
        ;
}

void PushHotPlugEvent(int kind, unsigned vendor, unsigned product) {
    std::lock_guard lock(g_hotplugMutex);
    // Made here too, so that events pushed before the program asks for the descriptor still make
    // it readable.
    EnsurePipeLocked();
    g_hotplug.push_back({kind, vendor, product});
    if (g_hotplugPipe[1] >= 0) {
        char one = 1;
        [[maybe_unused]] auto n = ::write(g_hotplugPipe[1], &one, 1);
    }
}

} // namespace sim

extern "C" {

// Returns 1 for an "ok" answer and 0 otherwise, judged on the full answer. The reply is cut to fit
// and always terminated: "ok 12" in a 4-byte buffer becomes "ok ". A null reply is allowed.
int pavix_sim_command(const char* line, char* reply, int replySize) {
    std::string answer = line ? sim::Execute(line) : "error no command";
    if (reply && replySize > 0) {
        std::size_t n = std::min<std::size_t>(answer.size(), std::size_t(replySize - 1));
        std::memcpy(reply, answer.data(), n);
        reply[n] = '\0';
    }
    return answer.rfind("ok", 0) == 0 ? 1 : 0;
}

// Gives the read end for polling, or -1 if no pipe could be made. Events are to be taken with
// pavix_hotplug_next_event, since reading the descriptor directly would upset the count of bytes.
int pavix_hotplug_event_fd(void) {
    std::lock_guard lock(sim::g_hotplugMutex);
    sim::EnsurePipeLocked();
    return sim::g_hotplugPipe[0];
}

// Returns 0 and leaves the outputs untouched when nothing is queued. Null outputs are skipped.
int pavix_hotplug_next_event(int* kind, unsigned* vendor, unsigned* product) {
    std::lock_guard lock(sim::g_hotplugMutex);
    if (sim::g_hotplug.empty())
        return 0;
    char byte;
    // One byte per event taken, so the descriptor stays readable while others wait.
    [[maybe_unused]] auto n = ::read(sim::g_hotplugPipe[0], &byte, 1);
    auto e = sim::g_hotplug.front();
    sim::g_hotplug.pop_front();
    if (kind)
        *kind = e.kind;
    if (vendor)
        *vendor = e.vendor;
    if (product)
        *product = e.product;
    return 1;
}

} // extern "C"
