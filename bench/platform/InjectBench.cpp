// One pen sample's pointer move through each injector. The uinput one runs
// against /dev/uinput where we may write it, and against /dev/null (the same
// work and one write call, without the kernel's input path) everywhere; the
// XTest one is the X11 reference where an X server answers.
#include "platform/UinputInjector.h"
#include "platform/XTestInjector.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

using namespace pavix;

// The real calls, but every device is /dev/null, which takes no ioctls.
class NullDeviceIo final : public IUinputIo {
  public:
    int Open(const char*) override { return ::open("/dev/null", O_WRONLY | O_CLOEXEC); }
    int Ioctl(int, unsigned long, unsigned long) override { return 0; }
    long Write(int fd, const void* data, std::size_t size) override {
        return static_cast<long>(::write(fd, data, size));
    }
    void Close(int fd) override { ::close(fd); }
};

const QRect kDesktop(0, 0, 3200, 1080);
const QRect kPen(1920, 0, 1280, 1024);

void Moves(benchmark::State& state, IInputInjector& injector) {
    int x = 0;
    for (auto _ : state) {
        x = (x + 97) & 0xFFFF;
        const unsigned sent = injector.SendInput(
            InputRecord::Mouse(x, 65535 - x, MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, 0));
        benchmark::DoNotOptimize(sent);
    }
}

void BM_UinputMoveToNullDevice(benchmark::State& state) {
    NullDeviceIo io;
    UinputInjector injector(io);
    if (!injector.Open(kPen, kDesktop)) {
        state.SkipWithError("cannot open /dev/null");
        return;
    }
    Moves(state, injector);
}
BENCHMARK(BM_UinputMoveToNullDevice);

void BM_UinputMoveToDevUinput(benchmark::State& state) {
    UinputInjector injector;
    if (!injector.Open(kPen, kDesktop)) {
        state.SkipWithError("no write access to /dev/uinput");
        return;
    }
    Moves(state, injector);
}
BENCHMARK(BM_UinputMoveToDevUinput);

void BM_XTestMove(benchmark::State& state) {
    XTestInjector injector;
    if (!injector.Open()) {
        state.SkipWithError("no X server with XTest");
        return;
    }
    Moves(state, injector);
}
BENCHMARK(BM_XTestMove);

} // namespace

BENCHMARK_MAIN();
