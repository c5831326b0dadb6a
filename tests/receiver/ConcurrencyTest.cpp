// The reading thread dispatches while the UI thread polls the request bytes,
// expires the history, installs calibrations and resets the receiver state.
// Run under ThreadSanitizer this shows the shared state is guarded; in a
// normal build it still catches deadlocks and torn state.
#include "support/FakeDispatchHost.h"

#include "platform/Tick.h"
#include "pointer/PointerScreen.h"
#include "receiver/CReportDispatcher.h"
#include "receiver/ReportKind.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <thread>

namespace pavix {
namespace {
using namespace pavix::test;

using Report = std::array<std::uint8_t, 64>;

// Byte 1 carries the payload length, 62, in its upper six bits. The fill starts after head and
// runs exactly to byte 64, so head must not be longer than 62 bytes.
Report Frame(ReportKind kind, std::initializer_list<std::uint8_t> head, std::uint8_t fill) {
    Report r{};
    r[0] = KindByte(kind);
    r[1] = 62 << 2;
    std::copy(head.begin(), head.end(), r.begin() + 2);
    std::memset(r.data() + 2 + head.size(), fill, 62 - head.size());
    return r;
}

TEST(DispatchConcurrency, ReadingAndUiThreadsShareTheDecoder) {
    TestClock clock(1000);
    SetPointerScreenSize(1024, 768);
    FakeDispatchHost host;
    CReportDispatcher dispatcher(host);
    const Report header =
        Frame(ReportKind::ScanHeader, {0, 0, 0, 9, 30, 30, 20, 60, 0, 80, 0, 60}, 0);
    // Each chunk holds 56 beam values after its six head bytes. Starts 0, 56 and 112 reach 168,
    // enough for the 60 + 80 = 140 beams in the header.
    const Report chunks[3] = {Frame(ReportKind::ScanBaseline, {0, 0, 0, 9, 0, 0}, 200),
                              Frame(ReportKind::ScanBaseline, {0, 0, 0, 9, 0, 56}, 200),
                              Frame(ReportKind::ScanBaseline, {0, 0, 0, 9, 0, 112}, 200)};
    Report xHalf = Frame(ReportKind::ScanHalf, {0, 0, 0, 9, 0, 60, 1}, 200);
    Report yHalf = Frame(ReportKind::ScanHalf, {0, 0, 0, 9, 0, 0, 1}, 200);
    // Beam values start at index 9. The x half begins at beam 60, so its shadow starts at 60 + 10
    // = 70; the y half begins at 0, so its shadow starts at 20.
    xHalf[9 + 10] = xHalf[9 + 11] = xHalf[9 + 12] = 0;
    yHalf[9 + 20] = yHalf[9 + 21] = yHalf[9 + 22] = 0;

    std::atomic<bool> done{false};
    std::thread reader([&] {
        for (int i = 0; i < 20000; ++i) {
            // Tested on every pass because the other thread resets the board meanwhile; an
            // incomplete baseline is sent again before more halves follow.
            if (!host.board.Decoder().IsBaselineComplete()) {
                dispatcher.DispatchReport(header.data());
                for (const Report& c : chunks)
                    dispatcher.DispatchReport(c.data());
            }
            dispatcher.DispatchReport(xHalf.data());
            dispatcher.DispatchReport(yHalf.data());
            clock.Advance(5);
        }
        done = true;
    });
    const std::int32_t X[3] = {0, 2048, 4096}, Y[3] = {0, 1536, 3072};
    int rounds = 0;
    while (!done) {
        std::uint8_t request[6];
        host.board.Decoder().RequestBytes(request);
        host.board.Decoder().ExpireHistory(host.flags.lastScanTime.load(), GetTickCount() + 100);
        host.board.SetCalibration(1, X, Y);
        if (++rounds % 50 == 0)
            host.board.Reset(true);
        std::this_thread::yield();
    }
    // The record is read after the join, so no report can change it during the final check.
    reader.join();
    EXPECT_GT(rounds, 0);
    const TrackRecord r = host.board.Decoder().Record(kCurrentRecord);
    // A reset may have left no valid record, which is accepted. A valid one must hold both beams
    // of the same shadow.
    EXPECT_TRUE(r.valid == 0 || (r.xBeam == 70 && r.yBeam == 20));
}

} // namespace
} // namespace pavix
