// From a pen sample leaving the receiver simulator to the pointer motion
// arriving at the X server: the reading thread, the dispatcher, the touch
// pad and XTest, timed by an X client that watches for the motion. Needs an
// X server with XTest (run it under xvfb-run).
#include "SimControl.h"
#include "platform/HotPlug.h"
#include "platform/XTestInjector.h"
#include "pointer/CTouchBoard.h"
#include "pointer/CTouchPad.h"
#include "pointer/PointerScreen.h"
#include "receiver/CReceiverLink.h"
#include "receiver/CReportDispatcher.h"
#include "receiver/DispatchHost.h"

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace pavix;
using Clock = std::chrono::steady_clock;
// The calibration and the simulated samples must carry the same id, so both take it from here.
constexpr std::uint32_t kId = 0x80001234;

class Host final : public IDispatchHost {
  public:
    DispatchFlags flags;
    CTouchPad pad;
    CTouchBoard board;
    DispatchFlags& Flags() override { return flags; }
    CTouchPad& TouchPad() override { return pad; }
    CTouchBoard& TouchBoard() override { return board; }
    overlay::IOverlay* Overlay() override { return nullptr; }
    void StopTimer(int) override {}
    void SetDevType(int) override {}
    void SendTrackEventToAllClient(std::uint32_t, int, int, int, int) override {}
};

// Ignores timer requests, so no timer fires during the measurement.
class NoTimers final : public ITimerHost {
  public:
    void SetTimer(int, unsigned) override {}
    void KillTimer(int) override {}
};

// True only when the simulator answers 1; the reply text is dropped.
bool Sim(const std::string& line) {
    char reply[128];
    return pavix_sim_command(line.c_str(), reply, sizeof reply) == 1;
}

void PenSampleToXServer(benchmark::State& state) {
    Display* display = XOpenDisplay(nullptr);
    XTestInjector injector;
    if (!display || !injector.Open()) {
        state.SkipWithError("needs an X server with XTest");
        return;
    }
    SetInjector(&injector);
    const int width = DisplayWidth(display, DefaultScreen(display));
    const int height = DisplayHeight(display, DefaultScreen(display));
    SetPointerScreenSize(width, height);

    XSetWindowAttributes attrs{};
    // Keeps a window manager from moving, resizing or framing the window, so it covers the whole
    // screen and the motion lands in it.
    attrs.override_redirect = True;
    attrs.event_mask = PointerMotionMask | StructureNotifyMask;
    const Window window =
        XCreateWindow(display, DefaultRootWindow(display), 0, 0, width, height, 0, CopyFromParent,
                      InputOutput, CopyFromParent, CWOverrideRedirect | CWEventMask, &attrs);
    XMapRaised(display, window);
    XEvent e;
    // The window receives motion only once it is mapped. StructureNotifyMask above is what makes
    // MapNotify arrive; without it this loop would wait forever.
    do
        XNextEvent(display, &e);
    while (e.type != MapNotify);

    Host host;
    const std::int32_t X[4] = {1000, 9000, 1024, 1024}, Y[4] = {1000, 7000, 7000, 1000};
    host.pad.SetCalibration(kId, X, Y);
    host.flags.penDownCounter = 6; // past the pen-down debounce
    CReportDispatcher dispatcher(host);
    NoTimers timers;
    Sim("reset");
    NoReceiverLinkHost owner;
    // Declared after the objects it is given, so it is destroyed before them on every way out.
    CReceiverLink link(host.flags, dispatcher, timers, owner,
                       std::make_unique<ManualHotPlugSource>());
    if (link.OpenReceiverAtStart() != 1 || link.StartReadingThread() != 1) {
        state.SkipWithError("the simulated receiver did not open");
        SetInjector(nullptr);
        XCloseDisplay(display);
        return;
    }

    std::vector<double> micros;
    int i = 0;
    for (auto _ : state) {
        // Two alternating positions, 3400 first and then 3000, so each sample really moves the
        // pointer; a repeated position might bring no motion event.
        const int x = (i++ & 1) ? 3000 : 3400;
        XSync(display, True); // drop what came before
        const auto start = Clock::now();
        Sim("pad " + std::to_string(kId) + " " + std::to_string(x) + " 4000 1");
        bool seen = false;
        // A motion that never arrives ends the wait after one second and enters the statistics as
        // about 1000000 microseconds.
        while (!seen && Clock::now() - start < std::chrono::seconds(1)) {
            // XPending doesn't block, whereas XNextEvent on an empty queue would, and the time
            // limit above would then never be checked.
            while (XPending(display)) {
                XNextEvent(display, &e);
                seen = seen || e.type == MotionNotify;
            }
            if (!seen)
                usleep(20);
        }
        const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
        // Manual time is in seconds. It leaves the XSync before the start out of the reported
        // figure.
        state.SetIterationTime(us / 1e6);
        micros.push_back(us);
    }
    // The reading thread drives the injector through the dispatcher, so it has to stop before the
    // injector is withdrawn.
    link.StopReadingThread();
    SetInjector(nullptr);
    XCloseDisplay(display);

    std::sort(micros.begin(), micros.end());
    if (!micros.empty()) {
        // With 2000 sorted samples the median is at index 1000 and the 99th percentile at 1980.
        // The min keeps the index inside the vector.
        state.counters["median_us"] = micros[micros.size() / 2];
        state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
    }
}
BENCHMARK(PenSampleToXServer)->UseManualTime()->Iterations(2000)->Unit(benchmark::kMicrosecond);

// The simulator's control socket goes into a runtime folder of this run's own.
struct PrivateRuntimeDir {
    // Runs before main, as g_runtimeDir is a global, so the variable is set before any benchmark
    // starts. mkdtemp writes the real name over the X's in dir itself; if it fails, the
    // environment stays as it was.
    PrivateRuntimeDir() {
        if (mkdtemp(dir.data()))
            setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    }
    // rmdir removes the folder only if it is empty by then.
    ~PrivateRuntimeDir() { rmdir(dir.c_str()); }
    std::string dir = "/tmp/pavix-pointer-bench-XXXXXX";
} g_runtimeDir;

} // namespace

BENCHMARK_MAIN();
