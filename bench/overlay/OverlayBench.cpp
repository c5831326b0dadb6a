// Costs of the overlay's drawing at a screen size: a pen segment (canvas and
// what the window shows, plus the window's repaint), eraser, magnifier, focus
// lamp and curtain moves, and a JPEG save. Each runs at 1920 x 1080 and at
// 3840 x 2160, or at the one size given as --overlay_size=WxH. Lens moves
// report their median and 95th percentile per move (p50_ms, p95_ms).
// Reference: the same pen segment followed by a full-window repaint,
// reported as a ratio.
#include "PaintedScreenHost.h"
#include "overlay/CDlgTeach.h"
#include "platform/Tick.h"

#include <QApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

using namespace pavix::overlay;

namespace {

QApplication* g_app = nullptr;
std::vector<std::pair<int, int>> g_sizes = {{1920, 1080}, {3840, 2160}};

std::unique_ptr<CDlgTeach> ScreenOverlay(int command, const benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    auto overlay = std::make_unique<CDlgTeach>(QRect(0, 0, w, h));
    overlay->SetHost(bench::PaintedScreenHost::Instance());
    overlay->Create();
    overlay->OnCommand(command);
    overlay->FinishScreenMode(); // no need to wait for the screen to settle
    QCoreApplication::processEvents();
    return overlay;
}

// A zigzag of 12-pixel segments across the middle of the screen.
QPointF Zigzag(int i) {
    return QPointF(200 + (i % 1200), 500 + ((i / 1200) % 2 ? 6 : 0) + (i % 7));
}

void BM_PenSegment(benchmark::State& state) {
    auto overlay = ScreenOverlay(ID_RED_PENCIL, state);
    int i = 0;
    for (auto _ : state) {
        overlay->DrawSegment(Zigzag(i), Zigzag(i + 12), 0xFFFF0000u, 8);
        QCoreApplication::processEvents(); // the window's repaint of what changed
        i += 12;
    }
}

void BM_PenSegmentFullRepaint(benchmark::State& state) {
    auto overlay = ScreenOverlay(ID_RED_PENCIL, state);
    int i = 0;
    for (auto _ : state) {
        overlay->DrawSegment(Zigzag(i), Zigzag(i + 12), 0xFFFF0000u, 8);
        overlay->DrawCanvasToWindow();
        QCoreApplication::processEvents();
        i += 12;
    }
}

void BM_EraserMove(benchmark::State& state) {
    auto overlay = ScreenOverlay(ID_ERASER, state);
    int i = 0;
    for (auto _ : state) {
        overlay->EraseAt(QPoint(300 + (i % 1300), 540));
        QCoreApplication::processEvents();
        i += 9;
    }
}

// Times each move itself, so the median and the tail can be reported.
class MoveTimes {
  public:
    explicit MoveTimes(benchmark::State& state) : m_state(state) {}
    ~MoveTimes() {
        if (m_ms.empty())
            return;
        std::sort(m_ms.begin(), m_ms.end());
        m_state.counters["p50_ms"] = m_ms[m_ms.size() / 2];
        m_state.counters["p95_ms"] = m_ms[std::min(m_ms.size() - 1, m_ms.size() * 95 / 100)];
    }
    template <typename F> void Time(F&& move) {
        const auto start = std::chrono::steady_clock::now();
        move();
        QCoreApplication::processEvents(); // the window's repaint
        const std::chrono::duration<double, std::milli> took =
            std::chrono::steady_clock::now() - start;
        m_ms.push_back(took.count());
        m_state.SetIterationTime(took.count() / 1000.0);
    }

  private:
    benchmark::State& m_state;
    std::vector<double> m_ms;
};

// The lens follows the pen along a line, 9 pixels per move.
QPoint LensPath(int i, int w) {
    return QPoint(100 + (i * 9) % (w - 800), 200 + (i % 3));
}

void BM_MagnifierMove(benchmark::State& state) {
    auto overlay = ScreenOverlay(ID_MAGNIFIER, state);
    overlay->Magnifier().Settings().type = static_cast<int>(state.range(2));
    overlay->Magnifier().Draw();
    MoveTimes times(state);
    int i = 0;
    for (auto _ : state) {
        times.Time([&] {
            overlay->Magnifier().Position() = LensPath(i++, overlay->Width());
            overlay->Magnifier().Draw();
        });
    }
}

void BM_FocusLampMove(benchmark::State& state) {
    auto overlay = ScreenOverlay(ID_FOCUS_LAMP, state);
    overlay->FocusLamp().Settings().type = static_cast<int>(state.range(2));
    overlay->FocusLamp().Draw();
    MoveTimes times(state);
    int i = 0;
    for (auto _ : state) {
        times.Time([&] {
            overlay->FocusLamp().Position() = LensPath(i++, overlay->Width());
            overlay->FocusLamp().Draw();
        });
    }
}

void BM_CurtainMove(benchmark::State& state) {
    auto overlay = ScreenOverlay(ID_CURTAIN, state);
    int i = 0;
    overlay->OnLButtonDown(QPoint(60, 540)); // the left arrow
    for (auto _ : state) {
        overlay->OnMouseMove(QPoint(80 + (i % 900), 540));
        QCoreApplication::processEvents();
        i += 9;
    }
}

void BM_JpegSave(benchmark::State& state) {
    auto overlay = ScreenOverlay(ID_RED_PENCIL, state);
    for (int i = 0; i < 200; ++i)
        overlay->DrawSegment(Zigzag(i * 12), Zigzag(i * 12 + 12), 0xFFFF0000u, 8);
    QTemporaryDir dir;
    const QString path = dir.filePath("bench.jpeg");
    for (auto _ : state) {
        if (!overlay->SavePictureTo(path))
            state.SkipWithError("save failed");
    }
}

// Prints each result as usual and keeps the times for the ratio line.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // One figure per benchmark: the run itself, or the median of repetitions.
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median")
                continue;
            const double scale = run.time_unit == benchmark::kMillisecond   ? 1e6
                                 : run.time_unit == benchmark::kMicrosecond ? 1e3
                                                                            : 1.0;
            m_ns[run.run_name.str()] = run.GetAdjustedRealTime() * scale;
        }
    }
    std::map<std::string, double> m_ns;
};

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    g_app = &app;
    // --overlay_size=WxH measures one screen size instead of both.
    for (int i = 1; i < argc; ++i) {
        int w = 0, h = 0;
        if (std::sscanf(argv[i], "--overlay_size=%dx%d", &w, &h) == 2 && w > 800 && h > 400) {
            g_sizes = {{w, h}};
            std::memmove(argv + i, argv + i + 1, sizeof(char*) * (argc - i));
            --argc;
            --i;
        }
    }
    for (const auto& [w, h] : g_sizes) {
        benchmark::RegisterBenchmark("BM_PenSegment", BM_PenSegment)
            ->Args({w, h})
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark("BM_PenSegmentFullRepaint", BM_PenSegmentFullRepaint)
            ->Args({w, h})
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark("BM_EraserMove", BM_EraserMove)
            ->Args({w, h})
            ->Unit(benchmark::kMillisecond);
        for (int type : {1, 2, 3})
            benchmark::RegisterBenchmark("BM_MagnifierMove", BM_MagnifierMove)
                ->Args({w, h, type})
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
        for (int type : {1, 2})
            benchmark::RegisterBenchmark("BM_FocusLampMove", BM_FocusLampMove)
                ->Args({w, h, type})
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_CurtainMove", BM_CurtainMove)
            ->Args({w, h})
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_JpegSave", BM_JpegSave)
            ->Args({w, h})
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const auto& [w, h] : g_sizes) {
        const std::string size = "/" + std::to_string(w) + "/" + std::to_string(h);
        const auto pen = reporter.m_ns.find("BM_PenSegment" + size);
        const auto full = reporter.m_ns.find("BM_PenSegmentFullRepaint" + size);
        if (pen != reporter.m_ns.end() && full != reporter.m_ns.end() && pen->second > 0)
            std::printf("%d x %d: pen segment vs. the same segment with a full-window repaint: "
                        "%.1fx faster\n",
                        w, h, full->second / pen->second);
    }
    benchmark::Shutdown();
    return 0;
}
