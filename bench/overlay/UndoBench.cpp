// Undo and redo at 1920 x 1080: one 300-point pen stroke undone and redone
// through the overlay (canvas, what the window shows, and the window's
// repaint). Reference: the same stroke taken back by copying a whole saved
// canvas and repainting the whole window, which is what undo costs without
// per-tile steps. Also reported: the history's memory after 500 strokes, and
// what a work-area change costs a whiteboard of 50 drawn pages (a panel
// taking 40 pixels and giving them back).
#include "PaintedScreenHost.h"
#include "overlay/CDlgTeach.h"

#include <QApplication>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <memory>

using namespace pavix::overlay;

namespace {

std::unique_ptr<CDlgTeach> ScreenOverlay() {
    auto overlay = std::make_unique<CDlgTeach>(QRect(0, 0, 1920, 1080));
    overlay->SetHost(bench::PaintedScreenHost::Instance());
    overlay->Create();
    overlay->OnCommand(ID_RED_PENCIL);
    overlay->FinishScreenMode();
    QCoreApplication::processEvents();
    return overlay;
}

// A wave across the screen, 300 points about 6 pixels apart; shift moves it.
QPoint StrokePoint(int i, int shift) {
    return QPoint(60 + i * 6, 540 + shift + static_cast<int>(300 * std::sin(i / 25.0)));
}

void DrawStroke(CDlgTeach& overlay, int shift) {
    overlay.OnLButtonDown(StrokePoint(0, shift));
    for (int i = 0; i < 300; ++i)
        overlay.OnMouseMove(StrokePoint(i, shift));
    overlay.OnLButtonUp(StrokePoint(299, shift));
}

void BM_UndoStroke(benchmark::State& state) {
    auto overlay = ScreenOverlay();
    DrawStroke(*overlay, 0);
    QCoreApplication::processEvents();
    for (auto _ : state) {
        overlay->Undo();
        QCoreApplication::processEvents(); // the window's repaint of what changed
        state.PauseTiming();
        overlay->Redo();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_UndoStroke)->Unit(benchmark::kMillisecond);

void BM_RedoStroke(benchmark::State& state) {
    auto overlay = ScreenOverlay();
    DrawStroke(*overlay, 0);
    QCoreApplication::processEvents();
    for (auto _ : state) {
        state.PauseTiming();
        overlay->Undo();
        QCoreApplication::processEvents();
        state.ResumeTiming();
        overlay->Redo();
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_RedoStroke)->Unit(benchmark::kMillisecond);

// The reference: a whole-canvas copy back and a full-window repaint.
void BM_UndoByWholeCanvas(benchmark::State& state) {
    auto overlay = ScreenOverlay();
    const QImage before = overlay->Canvas().copy();
    DrawStroke(*overlay, 0);
    QImage canvas = overlay->Canvas().copy();
    for (auto _ : state) {
        {
            QPainter p(&canvas);
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.drawImage(0, 0, before);
        }
        overlay->DrawCanvasToWindow();
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(canvas.constBits());
    }
}
BENCHMARK(BM_UndoByWholeCanvas)->Unit(benchmark::kMillisecond);

void BM_HistoryAfter500Strokes(benchmark::State& state) {
    for (auto _ : state) {
        auto overlay = ScreenOverlay();
        for (int s = 0; s < 500; ++s)
            DrawStroke(*overlay, s - 250); // 500 different strokes
        const CUndoHistory& history = overlay->ScreenHistory();
        state.counters["history_MB"] = history.MemoryBytes() / double(1 << 20);
        state.counters["steps_kept"] = history.UndoCount();
        state.counters["MB_per_step"] =
            history.MemoryBytes() / double(1 << 20) / std::max(history.UndoCount(), 1);
    }
}
BENCHMARK(BM_HistoryAfter500Strokes)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_WorkAreaChangeWith50Pages(benchmark::State& state) {
    auto overlay = std::make_unique<CDlgTeach>(QRect(0, 0, 1920, 1080));
    overlay->SetHost(bench::PaintedScreenHost::Instance());
    overlay->Create();
    overlay->OnCommand(ID_WHITEBOARD);
    overlay->OnCommand(ID_RED_PENCIL);
    for (int page = 0; page < CWhiteboardPages::kMaxPages; ++page) {
        DrawStroke(*overlay, page * 4 - 100);
        overlay->NextPage();
    }
    QCoreApplication::processEvents();
    bool panel = false;
    for (auto _ : state) {
        panel = !panel;
        overlay->SetWorkArea(QRect(0, 0, 1920, panel ? 1040 : 1080));
        QCoreApplication::processEvents();
    }
    state.counters["pages"] = overlay->Pages().Count();
}
BENCHMARK(BM_WorkAreaChangeWith50Pages)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
