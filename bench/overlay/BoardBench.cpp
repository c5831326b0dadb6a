// The whiteboard kept across restarts, at 1920 x 1080 with 50 drawn pages:
// what a save costs the UI thread (the snapshot handed to the saver), what
// the saver's write takes on its own thread, bringing the board back when
// the whiteboard opens (in the same program, and after a restart), and
// writing all pages as one PDF.
#include "PaintedScreenHost.h"
#include "overlay/CBoardStore.h"
#include "overlay/CDlgTeach.h"
#include "overlay/CPagesPdf.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cmath>
#include <memory>

using namespace pavix::overlay;

namespace {

QTemporaryDir& Dir() {
    static QTemporaryDir dir;
    return dir;
}

QString BoardFile() {
    return Dir().filePath(QStringLiteral("Whiteboard.pages"));
}

// A whiteboard of 50 pages with one 300-point wave on each.
std::unique_ptr<CDlgTeach> DrawnBoard() {
    auto overlay = std::make_unique<CDlgTeach>(QRect(0, 0, 1920, 1080));
    overlay->SetHost(bench::PaintedScreenHost::Instance());
    overlay->SetBoardFile(BoardFile());
    overlay->Create();
    overlay->OnCommand(ID_WHITEBOARD);
    overlay->ClearAllPages();
    for (int page = 0; page < CWhiteboardPages::kMaxPages; ++page) {
        const auto at = [page](int i) {
            return QPoint(60 + i * 6, 540 + page * 4 - 100 + int(300 * std::sin(i / 25.0)));
        };
        overlay->OnLButtonDown(at(0));
        for (int i = 0; i < 300; ++i)
            overlay->OnMouseMove(at(i));
        overlay->OnLButtonUp(at(299));
        if (page + 1 < CWhiteboardPages::kMaxPages)
            overlay->NextPage();
    }
    QCoreApplication::processEvents();
    return overlay;
}

// Made on first use and gone before the application object (see main).
std::unique_ptr<CDlgTeach> g_board;

CDlgTeach& Board() {
    if (!g_board)
        g_board = DrawnBoard();
    return *g_board;
}

void BM_SaveOnTheUiThread(benchmark::State& state) {
    CDlgTeach& board = Board();
    for (auto _ : state) {
        board.SaveBoardNow();
        state.PauseTiming();
        board.BoardStore()->Flush();
        state.ResumeTiming();
    }
}
// Few rounds: each waits, untimed, for the whole write.
BENCHMARK(BM_SaveOnTheUiThread)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SaversWrite(benchmark::State& state) {
    CDlgTeach& board = Board();
    const CWhiteboardPages::Snapshot snap = board.Pages().Snap(board.Canvas(), board.Background());
    for (auto _ : state)
        CBoardStore::Write(BoardFile(), snap, nullptr);
    state.counters["file_kB"] = double(QFileInfo(BoardFile()).size()) / 1024;
}
BENCHMARK(BM_SaversWrite)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_BringTheBoardBack(benchmark::State& state) {
    CDlgTeach& board = Board();
    board.SaveBoardNow();
    board.BoardStore()->Flush();
    for (auto _ : state) {
        board.OnCommand(ID_WHITEBOARD); // off, saved
        board.OnCommand(ID_WHITEBOARD); // on, read back
    }
    state.counters["pages"] = board.Pages().Count();
}
BENCHMARK(BM_BringTheBoardBack)->Unit(benchmark::kMillisecond)->Iterations(3);

// Entering the whiteboard in a program just started over the stored board:
// the file read and the pages taken over on the UI thread.
void BM_BoardAfterRestart(benchmark::State& state) {
    CDlgTeach& board = Board();
    board.SaveBoardNow();
    board.BoardStore()->Flush();
    const QString copy = Dir().filePath(QStringLiteral("Restarted.pages"));
    QFile::remove(copy);
    QFile::copy(BoardFile(), copy);
    for (auto _ : state) {
        state.PauseTiming();
        auto restarted = std::make_unique<CDlgTeach>(QRect(0, 0, 1920, 1080));
        restarted->SetHost(bench::PaintedScreenHost::Instance());
        restarted->SetBoardFile(copy);
        restarted->Create();
        state.ResumeTiming();
        restarted->OnCommand(ID_WHITEBOARD);
        state.PauseTiming();
        state.counters["pages"] = restarted->Pages().Count();
        restarted.reset();
        state.ResumeTiming();
    }
    state.counters["file_kB"] = double(QFileInfo(copy).size()) / 1024;
}
BENCHMARK(BM_BoardAfterRestart)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PagesPdf(benchmark::State& state) {
    CDlgTeach& board = Board();
    const QString pdf = Dir().filePath(QStringLiteral("pages.pdf"));
    for (auto _ : state)
        board.SavePagesPdf(pdf);
    state.counters["file_kB"] = double(QFileInfo(pdf).size()) / 1024;
}
BENCHMARK(BM_PagesPdf)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_board.reset(); // a widget must go while the application is there
    return 0;
}
