// Start-up time of pavix to its tool bar on screen, beside a bare Qt program
// that shows a window of the same size, both started the same way: private
// runtime, profile and config folders, the receiver simulator preloaded.
// The clock runs from just before fork to the X server's report that a new
// 54 x 738 top-level window is mapped at that size.
//
//   shell_start_bench [--runs N] [--timeout MS]
// under an X server (xvfb-run). PAVIX_BUILD_DIR names the build to start.
#include <X11/Xlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kBarWidth = 54;
constexpr int kBarHeight = 738;

std::string BuildDir() {
    if (const char* dir = std::getenv("PAVIX_BUILD_DIR"); dir && *dir)
        return dir;
    return PAVIX_BENCH_BUILD_DIR;
}

void WriteText(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// One run's folders, removed at the end of the run.
class RunTree {
  public:
    RunTree() {
        std::string pattern = (fs::temp_directory_path() / "pavix-start-XXXXXX").string();
        if (::mkdtemp(pattern.data()))
            m_root = pattern;
    }
    ~RunTree() {
        std::error_code ec;
        if (!m_root.empty())
            fs::remove_all(m_root, ec);
    }
    RunTree(const RunTree&) = delete;
    RunTree& operator=(const RunTree&) = delete;

    bool Valid() const { return !m_root.empty(); }
    fs::path Path(const char* sub) const { return m_root / sub; }

    // The folders and files pavix expects, and a private copy of the program
    // so that its Temp and CapMovie folders beside it belong to this run.
    bool Prepare(const std::string& build, const fs::path& program) {
        std::error_code ec;
        for (const char* sub : {"run", "profile", "ini", "home", "bin", "rules"})
            fs::create_directories(Path(sub), ec);
        fs::permissions(Path("run"), fs::perms::owner_all, ec);
        WriteText(Path("home") / ".asoundrc", "pcm.!default { type null }\n");
        // The one-time driver step is marked done: it must not touch the machine.
        WriteText(Path("ini") / "config.ini", "[Misc]\nDriverInstalled=1\n");
        m_exe = Path("bin") / program.filename();
        fs::copy_file(program, m_exe, ec);
        if (ec)
            return false;
        // The copy finds its libraries through $ORIGIN/../lib.
        fs::create_directory_symlink(fs::path(build) / "lib", Path("lib"), ec);
        return !ec;
    }
    const fs::path& Exe() const { return m_exe; }

  private:
    fs::path m_root;
    fs::path m_exe;
};

std::vector<std::string> ChildEnvironment(const RunTree& tree, const std::string& build) {
    const std::map<std::string, std::string> set = {
        {"XDG_RUNTIME_DIR", tree.Path("run").string()},
        {"XDG_CONFIG_HOME", tree.Path("profile").string()},
        {"PAVIX_CONFIG_DIR", tree.Path("ini").string()},
        {"HOME", tree.Path("home").string()},
        {"PAVIX_SIM_LOG", tree.Path("sim.log").string()},
        {"PAVIX_UDEV_RULES_DIR", tree.Path("rules").string()},
        {"LD_PRELOAD", build + "/lib/libpavix-receiver-sim.so"},
    };
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (!set.count(name))
            env.push_back(entry);
    }
    for (const auto& [name, value] : set)
        env.push_back(name + "=" + value);
    return env;
}

// The top-level windows the X server reported since the run began.
struct WindowState {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool mapped = false;
};

bool IsBar(const WindowState& w) {
    return w.mapped && w.width == kBarWidth && w.height == kBarHeight;
}

// Applies one event; the bar when it shows it mapped at its size.
const WindowState* Track(std::map<Window, WindowState>& windows, const XEvent& ev) {
    switch (ev.type) {
    case CreateNotify:
        windows[ev.xcreatewindow.window] = {ev.xcreatewindow.x, ev.xcreatewindow.y,
                                            ev.xcreatewindow.width, ev.xcreatewindow.height, false};
        return nullptr;
    case ConfigureNotify: {
        // Only windows created in this run count; older ones are leftovers.
        auto it = windows.find(ev.xconfigure.window);
        if (it == windows.end())
            return nullptr;
        it->second.x = ev.xconfigure.x;
        it->second.y = ev.xconfigure.y;
        it->second.width = ev.xconfigure.width;
        it->second.height = ev.xconfigure.height;
        return IsBar(it->second) ? &it->second : nullptr;
    }
    case MapNotify: {
        auto it = windows.find(ev.xmap.window);
        if (it == windows.end())
            return nullptr;
        it->second.mapped = true;
        return IsBar(it->second) ? &it->second : nullptr;
    }
    case UnmapNotify:
        if (auto it = windows.find(ev.xunmap.window); it != windows.end())
            it->second.mapped = false;
        return nullptr;
    case DestroyNotify:
        windows.erase(ev.xdestroywindow.window);
        return nullptr;
    default:
        return nullptr;
    }
}

void Drain(Display* display) {
    XSync(display, False);
    while (XPending(display) > 0) {
        XEvent ev;
        XNextEvent(display, &ev);
    }
}

// Any viewable bar-sized window left by an earlier run.
bool BarOnScreen(Display* display) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return false;
    bool found = false;
    for (unsigned i = 0; i < count && !found; ++i) {
        XWindowAttributes a;
        if (XGetWindowAttributes(display, children[i], &a) && a.map_state == IsViewable &&
            a.width == kBarWidth && a.height == kBarHeight)
            found = true;
    }
    if (children)
        XFree(children);
    return found;
}

bool WaitExit(pid_t pid, int ms, int* status) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
        const pid_t r = ::waitpid(pid, status, WNOHANG);
        if (r == pid || (r < 0 && errno == ECHILD))
            return true;
        ::usleep(5000);
    }
    return false;
}

void PrintLog(const fs::path& log) {
    std::ifstream in(log);
    std::string line;
    int n = 0;
    while (std::getline(in, line) && n++ < 20)
        std::fprintf(stderr, "    | %s\n", line.c_str());
}

// One start; the milliseconds to the bar on screen, or nothing on failure.
std::optional<double> StartOnce(Display* display, const std::string& build, const fs::path& program,
                                int timeoutMs, WindowState& bar) {
    RunTree tree;
    if (!tree.Valid() || !tree.Prepare(build, program)) {
        std::fprintf(stderr, "cannot prepare a run of %s\n", program.c_str());
        return std::nullopt;
    }
    const std::vector<std::string> envText = ChildEnvironment(tree, build);
    std::vector<char*> env;
    for (const std::string& e : envText)
        env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);
    const std::string exe = tree.Exe().string();
    const std::string log = tree.Path("output.log").string();
    char* argv[] = {const_cast<char*>(exe.c_str()), nullptr};

    Drain(display);
    std::map<Window, WindowState> windows;

    const Clock::time_point start = Clock::now();
    const pid_t pid = ::fork();
    if (pid < 0)
        return std::nullopt;
    if (pid == 0) {
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
        }
        ::execve(exe.c_str(), argv, env.data());
        ::_exit(127);
    }

    std::optional<double> elapsed;
    const int fd = ConnectionNumber(display);
    const Clock::time_point deadline = start + std::chrono::milliseconds(timeoutMs);
    bool exited = false;
    int status = 0;
    while (!elapsed && Clock::now() < deadline) {
        while (!elapsed && XPending(display) > 0) {
            XEvent ev;
            XNextEvent(display, &ev);
            if (const WindowState* w = Track(windows, ev)) {
                bar = *w;
                elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            }
        }
        if (elapsed)
            break;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            exited = true;
            break;
        }
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, 20);
    }

    if (exited) {
        std::fprintf(stderr, "%s ended before its window showed (status %d)\n", exe.c_str(),
                     status);
        PrintLog(log);
        return std::nullopt;
    }
    if (!elapsed) {
        std::fprintf(stderr, "%s showed no %dx%d window within %d ms\n", exe.c_str(), kBarWidth,
                     kBarHeight, timeoutMs);
        PrintLog(log);
    }
    ::kill(pid, SIGTERM);
    if (!WaitExit(pid, 10000, &status)) {
        std::fprintf(stderr, "%s did not end on SIGTERM; killed\n", exe.c_str());
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    // The next run must start on an empty screen.
    for (int i = 0; i < 200 && BarOnScreen(display); ++i)
        ::usleep(10000);
    Drain(display);
    return elapsed;
}

struct Summary {
    double min = 0, median = 0, max = 0;
};

Summary Summarise(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    const double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    return {v.front(), median, v.back()};
}

} // namespace

int main(int argc, char** argv) {
    int runs = 7;
    int timeoutMs = 15000;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--timeout" && i + 1 < argc)
            timeoutMs = std::max(100, std::atoi(argv[++i]));
        else {
            std::fprintf(stderr, "usage: %s [--runs N] [--timeout MS]\n", argv[0]);
            return 2;
        }
    }

    const std::string build = BuildDir();
    const fs::path pavix = fs::path(build) / "bin" / "pavix";
    const fs::path bare = fs::path(build) / "bin" / "bare_qt_window";
    for (const fs::path& p : {pavix, bare, fs::path(build) / "lib" / "libpavix-receiver-sim.so"}) {
        if (!fs::exists(p)) {
            std::fprintf(stderr, "missing %s (set PAVIX_BUILD_DIR)\n", p.c_str());
            return 1;
        }
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "no X display; run under xvfb-run\n");
        return 1;
    }
    // New top-level windows, their sizes and their mapping.
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);

    std::vector<double> pavixMs, bareMs;
    bool failed = false;
    // Round 0 warms the cache and is discarded; the order alternates so that
    // neither program always runs right after the other.
    for (int round = 0; round <= runs && !failed; ++round) {
        for (int k = 0; k < 2 && !failed; ++k) {
            const bool isPavix = (round + k) % 2 == 0;
            WindowState bar;
            const auto ms = StartOnce(display, build, isPavix ? pavix : bare, timeoutMs, bar);
            if (!ms) {
                failed = true;
                break;
            }
            std::printf("round %d %-14s %8.1f ms  at %d,%d%s\n", round,
                        isPavix ? "pavix" : "bare_qt_window", *ms, bar.x, bar.y,
                        round == 0 ? " (warm-up, discarded)" : "");
            if (round > 0)
                (isPavix ? pavixMs : bareMs).push_back(*ms);
        }
    }
    XCloseDisplay(display);
    if (failed)
        return 1;

    const Summary p = Summarise(pavixMs), b = Summarise(bareMs);
    std::printf("\nstart to tool bar mapped, %d runs each (ms)\n", runs);
    std::printf("%-16s %8s %8s %8s\n", "", "min", "median", "max");
    std::printf("%-16s %8.1f %8.1f %8.1f\n", "pavix", p.min, p.median, p.max);
    std::printf("%-16s %8.1f %8.1f %8.1f\n", "bare_qt_window", b.min, b.median, b.max);
    std::printf("ratio of medians pavix / bare: %.2f\n", p.median / b.median);
    return 0;
}
