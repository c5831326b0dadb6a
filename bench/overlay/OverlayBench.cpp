// Costs of the overlay's drawing at 1920 x 1080: a pen segment (canvas and
// what the window shows, plus the window's repaint), eraser, magnifier and
// curtain moves, and a JPEG save. Reference: the same pen segment followed
// by a full-window repaint, reported as a ratio.
#include "overlay/CDlgTeach.h"
#include "platform/Tick.h"

#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <memory>

using namespace pavix::overlay;

namespace {

QApplication* g_app = nullptr;

std::unique_ptr<CDlgTeach> ScreenOverlay(int command) {
    auto overlay = std::make_unique<CDlgTeach>(QRect(0, 0, 1920, 1080));
    OverlayHooks hooks;
    hooks.grabScreen = [](const QRect& r) {
        QImage image(r.size(), QImage::Format_RGB32);
        image.fill(QColor(90, 120, 150));
        return image;
    };
    overlay->SetHooks(std::move(hooks));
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
    auto overlay = ScreenOverlay(ID_RED_PENCIL);
    int i = 0;
    for (auto _ : state) {
        overlay->DrawSegment(Zigzag(i), Zigzag(i + 12), 0xFFFF0000u, 8);
        QCoreApplication::processEvents(); // the window's repaint of what changed
        i += 12;
    }
}
BENCHMARK(BM_PenSegment)->Unit(benchmark::kMicrosecond);

void BM_PenSegmentFullRepaint(benchmark::State& state) {
    auto overlay = ScreenOverlay(ID_RED_PENCIL);
    int i = 0;
    for (auto _ : state) {
        overlay->DrawSegment(Zigzag(i), Zigzag(i + 12), 0xFFFF0000u, 8);
        overlay->DrawCanvasToWindow();
        QCoreApplication::processEvents();
        i += 12;
    }
}
BENCHMARK(BM_PenSegmentFullRepaint)->Unit(benchmark::kMicrosecond);

void BM_EraserMove(benchmark::State& state) {
    auto overlay = ScreenOverlay(ID_ERASER);
    int i = 0;
    for (auto _ : state) {
        overlay->EraseAt(QPoint(300 + (i % 1300), 540));
        QCoreApplication::processEvents();
        i += 9;
    }
}
BENCHMARK(BM_EraserMove)->Unit(benchmark::kMillisecond);

void BM_MagnifierMove(benchmark::State& state) {
    auto overlay = ScreenOverlay(ID_MAGNIFIER);
    overlay->Magnifier().type = static_cast<int>(state.range(0));
    int i = 0;
    for (auto _ : state) {
        overlay->MagnifierPos() = QPoint(100 + (i % 1000), 200);
        overlay->DrawMagnifier();
        QCoreApplication::processEvents();
        i += 9;
    }
}
BENCHMARK(BM_MagnifierMove)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

void BM_CurtainMove(benchmark::State& state) {
    auto overlay = ScreenOverlay(ID_CURTAIN);
    int i = 0;
    overlay->OnLButtonDown(QPoint(60, 540)); // the left arrow
    for (auto _ : state) {
        overlay->OnMouseMove(QPoint(80 + (i % 900), 540));
        QCoreApplication::processEvents();
        i += 9;
    }
}
BENCHMARK(BM_CurtainMove)->Unit(benchmark::kMillisecond);

void BM_JpegSave(benchmark::State& state) {
    auto overlay = ScreenOverlay(ID_RED_PENCIL);
    for (int i = 0; i < 200; ++i)
        overlay->DrawSegment(Zigzag(i * 12), Zigzag(i * 12 + 12), 0xFFFF0000u, 8);
    QTemporaryDir dir;
    const QString path = dir.filePath("bench.jpeg");
    for (auto _ : state) {
        if (!overlay->SavePictureTo(path))
            state.SkipWithError("save failed");
    }
}
BENCHMARK(BM_JpegSave)->Unit(benchmark::kMillisecond);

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
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto pen = reporter.m_ns.find("BM_PenSegment");
    const auto full = reporter.m_ns.find("BM_PenSegmentFullRepaint");
    if (pen != reporter.m_ns.end() && full != reporter.m_ns.end() && pen->second > 0)
        std::printf("pen segment vs. the same segment with a full-window repaint: %.1fx faster\n",
                    full->second / pen->second);
    benchmark::Shutdown();
    return 0;
}
