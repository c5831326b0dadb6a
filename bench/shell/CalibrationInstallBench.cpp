// From the pen-up of the fourth touch pad calibration tap to the record in
// use: the tap's end, the record, config.ini written, the touch pad set.
// Three taps are fed first, outside the timed part, on the test clock so
// that each advances past the bounce gap. config.ini is written for real
// (fsync and rename each write) in a folder under TMPDIR or /tmp.
#include "app/CPavixApp.h"
#include "platform/Tick.h"
#include "pointer/CTouchPad.h"
#include "pointer/dialogs/CalibrationTaps.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>

namespace {

using pavix::CalibrationTaps;

constexpr std::uint32_t kDevice = 0x1A2B3C4D;

std::chrono::steady_clock::time_point Now() {
    return std::chrono::steady_clock::now();
}
double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// A broadcaster track event, as the transceiver hands it over.
std::array<std::uint8_t, 16> TrackMessage(std::int32_t x, std::int32_t y, bool penDown) {
    std::array<std::uint8_t, 16> m{};
    auto put = [&m](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            m[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    m[0] = CalibrationTaps::kTrackEventType;
    put(2, kDevice);
    put(6, static_cast<std::uint32_t>(x));
    put(10, static_cast<std::uint32_t>(y));
    m[14] = penDown ? 1 : 0;
    m[15] = 1; // in range
    return m;
}

// A full tap's samples around (x, y); the pen stays down.
void PressAt(CalibrationTaps& taps, std::int32_t x, std::int32_t y) {
    for (std::size_t i = 0; i < CalibrationTaps::kMaxSamples; ++i) {
        const auto m = TrackMessage(x + static_cast<std::int32_t>(i % 3), y, true);
        taps.OnMessage(m.data(), m.size());
    }
}

// Top-left, bottom-left, bottom-right, top-right.
constexpr std::int32_t kCornerX[4] = {1200, 1180, 30800, 30900};
constexpr std::int32_t kCornerY[4] = {1500, 22400, 22500, 1400};

void BM_FourthTapToInstalled(benchmark::State& state) {
    QTemporaryDir dir;
    if (!dir.isValid()) {
        state.SkipWithError("no temp folder");
        return;
    }
    const QString ini = dir.filePath(QStringLiteral("config.ini"));
    {
        QFile f(ini);
        if (!f.open(QIODevice::WriteOnly) ||
            f.write("[Misc]\nDriverInstalled=1\n[Setting]\nLanguage=ENG\nChannel1=6\n") < 0) {
            state.SkipWithError("cannot write config.ini");
            return;
        }
    }
    pavix::CPavixApp app;
    app.LoadSettingsFrom(ini);
    pavix::CTouchPad pad;
    pavix::TestClock clock(100000);
    const auto penUp = TrackMessage(kCornerX[3], kCornerY[3], false);
    // Where the time goes: the tap and record, config.ini, the touch pad.
    double tapSeconds = 0, saveSeconds = 0, installSeconds = 0;

    for (auto _ : state) {
        CalibrationTaps taps(CalibrationTaps::Kind::Pad);
        for (int i = 0; i < 3; ++i) {
            clock.Advance(2500);
            PressAt(taps, kCornerX[i], kCornerY[i]);
            const auto up = TrackMessage(kCornerX[i], kCornerY[i], false);
            if (taps.OnMessage(up.data(), up.size()) != CalibrationTaps::Outcome::Advanced) {
                state.SkipWithError("a setup tap did not advance");
                return;
            }
        }
        clock.Advance(2500);
        PressAt(taps, kCornerX[3], kCornerY[3]);

        const auto start = Now();
        const auto outcome = taps.OnMessage(penUp.data(), penUp.size());
        const pavix::PadCalibration cal = taps.PadResult();
        const auto saving = Now();
        app.SavePadCalibration(cal.deviceId, cal.X, cal.Y);
        const auto saved = Now();
        pad.SetCalibration(cal.deviceId, cal.X, cal.Y);
        const auto end = Now();
        state.SetIterationTime(Seconds(end - start));
        tapSeconds += Seconds(saving - start);
        saveSeconds += Seconds(saved - saving);
        installSeconds += Seconds(end - saved);

        if (outcome != CalibrationTaps::Outcome::Finished || !pad.IsCalibrated()) {
            state.SkipWithError("the fourth tap did not install a record");
            return;
        }
    }
    const auto avg = benchmark::Counter::kAvgIterations;
    state.counters["tap_us"] = benchmark::Counter(tapSeconds * 1e6, avg);
    state.counters["save_ms"] = benchmark::Counter(saveSeconds * 1e3, avg);
    state.counters["install_us"] = benchmark::Counter(installSeconds * 1e6, avg);
    // The timed path must really have written the record.
    QFile f(ini);
    if (!f.open(QIODevice::ReadOnly) || !f.readAll().contains("[TouchPadCfg_1A2B3C4D]"))
        state.SkipWithError("config.ini lacks the record");
}
BENCHMARK(BM_FourthTapToInstalled)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // CIniFile reports a failed write on the desktop; keep any such box offscreen.
    if (!std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication qt(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
