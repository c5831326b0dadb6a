// Cost of dispatching one report on the reading thread: a pen sample through
// the touch pad or board, and a touch-frame scan half including decoding,
// beside the floor of only copying the 64-byte report. The injector is the
// do-nothing one, so only our own work is measured.
#include "platform/Tick.h"
#include "pointer/CTouchBoard.h"
#include "pointer/CTouchPad.h"
#include "pointer/PointerScreen.h"
#include "receiver/CReportDispatcher.h"
#include "receiver/DispatchHost.h"
#include "receiver/ReportKind.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <vector>

namespace {

using namespace pavix;
using Report = std::array<std::uint8_t, kReportSize>;
constexpr std::uint32_t kId = 0x80001234;

class BenchHost final : public IDispatchHost {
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

void Put16(Report& r, int at, unsigned v) {
    r[2 + at] = static_cast<std::uint8_t>(v >> 8);
    r[2 + at + 1] = static_cast<std::uint8_t>(v);
}
void Put32(Report& r, int at, std::uint32_t v) {
    Put16(r, at, v >> 16);
    Put16(r, at + 2, v & 0xFFFF);
}

Report PenReport(ReportKind kind, int x, int y) {
    Report r{};
    r[0] = KindByte(kind);
    r[1] = 14 << 2;
    Put32(r, 0, kId);
    Put16(r, 4, static_cast<unsigned>(x));
    Put16(r, 6, static_cast<unsigned>(y));
    r[2 + 8] = 1; // pen down
    r[2 + 9] = 3; // quality 1.0 at x = 4096
    r[2 + 10] = 2;
    return r;
}

void CopyReportFloor(benchmark::State& state) {
    const Report src = PenReport(ReportKind::PadTrack, 4096, 4000);
    Report dst{};
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), dst.size());
        benchmark::DoNotOptimize(dst);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(CopyReportFloor);

void PenSample(benchmark::State& state, ReportKind kind) {
    TestClock clock(1000);
    SetPointerScreenSize(1280, 1024);
    BenchHost host;
    const std::int32_t PX[4] = {1000, 9000, 1024, 1024}, PY[4] = {1000, 7000, 7000, 1000};
    host.pad.SetCalibration(kId, PX, PY);
    const std::int32_t BX[3] = {0, 4096, 8192}, BY[3] = {0, 4000, 8000};
    host.board.SetCalibration(kId, BX, BY);
    host.flags.penDownCounter = 6;
    CReportDispatcher dispatcher(host);
    // A stroke back and forth, so every sample maps, places and moves.
    std::vector<Report> stroke;
    for (int i = 0; i < 64; ++i)
        stroke.push_back(PenReport(kind, 4096 + 40 * (i < 32 ? i : 64 - i), 4000));
    std::size_t i = 0;
    for (auto _ : state) {
        dispatcher.DispatchReport(stroke[i++ & 63].data());
        clock.Advance(5);
    }
}
void PadPenSample(benchmark::State& state) {
    PenSample(state, ReportKind::PadTrack);
}
void BoardPenSample(benchmark::State& state) {
    PenSample(state, ReportKind::BoardTrack);
}
BENCHMARK(PadPenSample);
BENCHMARK(BoardPenSample);

// One scan half of a 60 + 80 beam frame; every second half is a y half,
// which decodes both axes and drives the board pointer.
void ScanHalf(benchmark::State& state) {
    TestClock clock(1000);
    SetPointerScreenSize(1280, 1024);
    BenchHost host;
    CReportDispatcher dispatcher(host);
    Report r{};
    r[0] = KindByte(ReportKind::ScanHeader);
    r[1] = 12 << 2;
    Put32(r, 0, 9);
    r[2 + 4] = 30, r[2 + 5] = 30, r[2 + 6] = 20, r[2 + 7] = 60;
    Put16(r, 8, 80);
    Put16(r, 10, 60);
    dispatcher.DispatchReport(r.data());
    for (unsigned first : {0u, 56u, 112u}) {
        Report chunk{};
        chunk[0] = KindByte(ReportKind::ScanBaseline);
        chunk[1] = 62 << 2;
        Put16(chunk, 4, first);
        std::memset(chunk.data() + 8, 200, 56);
        dispatcher.DispatchReport(chunk.data());
    }
    std::vector<Report> halves;
    for (int seq = 0; seq < 32; ++seq) {
        const int at = 5 + (seq < 16 ? seq : 32 - seq) * 2;
        for (unsigned first : {60u, 0u}) {
            Report h{};
            h[0] = KindByte(ReportKind::ScanHalf);
            h[1] = 62 << 2;
            Put32(h, 0, 9);
            Put16(h, 4, first);
            h[2 + 6] = static_cast<std::uint8_t>(seq);
            std::memset(h.data() + 9, 200, 55);
            h[9 + at] = 40, h[9 + at + 1] = 0, h[9 + at + 2] = 60;
            halves.push_back(h);
        }
    }
    std::size_t i = 0;
    for (auto _ : state) {
        dispatcher.DispatchReport(halves[i++ & 63].data());
        clock.Advance(4);
    }
    // Shows the halves really decode into touches.
    state.counters["touch"] = host.board.Decoder().Record(kCurrentRecord).valid;
}
BENCHMARK(ScanHalf);

} // namespace

BENCHMARK_MAIN();
