// Memory while drawing for a long time: strokes drawn without end into a
// 1920 x 1080 overlay, first in screen mode, then on the whiteboard across
// all its pages. Every few hundred strokes it prints the undo history's
// bytes and the process's resident memory, and at the end how much each
// grew over the last quarter of the run: the history stops at its cap and
// resident memory levels off with it.
//   overlay_soak_bench [STROKES_PER_MODE]   (default 6000)
#include "PaintedScreenHost.h"
#include "overlay/CDlgTeach.h"

#include <QApplication>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <unistd.h>
#include <vector>

using namespace pavix::overlay;

namespace {

double ResidentMb() {
    FILE* f = std::fopen("/proc/self/statm", "r");
    long pages = 0, resident = 0;
    if (f) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / 1048576.0;
}

struct Sample {
    int strokes;
    double historyMb, residentMb;
};

// A wavy stroke of 120 points somewhere on the screen.
void DrawStroke(CDlgTeach& overlay, std::mt19937& random) {
    const int x0 = int(random() % 1500), y0 = int(random() % 900) + 90;
    const double phase = double(random() % 628) / 100.0;
    auto at = [&](int i) { return QPoint(x0 + i * 3, y0 + int(60 * std::sin(phase + i / 12.0))); };
    overlay.OnLButtonDown(at(0));
    for (int i = 1; i < 120; ++i)
        overlay.OnMouseMove(at(i));
    overlay.OnLButtonUp(at(119));
}

void Report(const char* mode, const std::vector<Sample>& samples, double limitMb) {
    const Sample& last = samples.back();
    const Sample& quarter = samples[samples.size() * 3 / 4];
    const double strokes = double(last.strokes - quarter.strokes);
    std::printf("%s: history %.1f MB of its %.0f MB cap; over the last %d strokes the history "
                "grew %.1f kB and resident memory %.1f kB per 1000 strokes\n",
                mode, last.historyMb, limitMb, int(strokes),
                (last.historyMb - quarter.historyMb) * 1024 * 1000 / strokes,
                (last.residentMb - quarter.residentMb) * 1024 * 1000 / strokes);
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int strokesPerMode = argc > 1 ? std::max(400, std::atoi(argv[1])) : 6000;
    auto overlay = std::make_unique<CDlgTeach>(QRect(0, 0, 1920, 1080));
    overlay->SetHost(bench::PaintedScreenHost::Instance());
    overlay->Create();
    overlay->OnCommand(ID_RED_PENCIL);
    overlay->FinishScreenMode();
    QCoreApplication::processEvents();
    std::mt19937 random(11);
    const double limitMb = double(CUndoHistory::kDefaultLimit) / 1048576.0;
    const int every = strokesPerMode / 20;

    std::printf("%8s %8s %12s %12s\n", "mode", "strokes", "history MB", "resident MB");
    std::vector<Sample> screen;
    for (int s = 1; s <= strokesPerMode; ++s) {
        DrawStroke(*overlay, random);
        if (s % every == 0) {
            QCoreApplication::processEvents();
            screen.push_back({s, overlay->ScreenHistory().MemoryBytes() / 1048576.0, ResidentMb()});
            std::printf("%8s %8d %12.1f %12.1f\n", "screen", s, screen.back().historyMb,
                        screen.back().residentMb);
        }
    }

    overlay->OnCommand(ID_WHITEBOARD);
    QCoreApplication::processEvents();
    std::vector<Sample> board;
    const int strokesPerPage = std::max(1, strokesPerMode / CWhiteboardPages::kMaxPages);
    for (int s = 1; s <= strokesPerMode; ++s) {
        DrawStroke(*overlay, random);
        if (s % strokesPerPage == 0)
            overlay->NextPage();
        if (s % every == 0) {
            QCoreApplication::processEvents();
            const CWhiteboardPages& pages = overlay->Pages();
            board.push_back({s, pages.HistoryBytes() / 1048576.0, ResidentMb()});
            std::printf("%8s %8d %12.1f %12.1f   (%d pages, stored pictures %.1f MB)\n", "board", s,
                        board.back().historyMb, board.back().residentMb, pages.Count(),
                        pages.StoredBytes() / 1048576.0);
        }
    }
    Report("screen mode", screen, limitMb);
    Report("whiteboard", board, limitMb);
    return 0;
}
