// How steady and how late the ink stabiliser is, on synthetic pen strokes
// sampled at 200 Hz with tablet-like jitter (Gaussian, fixed seed): a still
// pen, a slow line and a fast line, with lines of other speeds between and
// beyond. Jitter is the RMS distance from the true
// path, raw and steadied; lag is how far behind the true pen the steadied
// point runs along a straight line, in milliseconds of pen travel.
//   overlay_stabiliser_bench [MIN_CUTOFF_HZ BETA SPEED_CUTOFF_HZ] [JITTER_PX]
#include "overlay/CStrokeStabiliser.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

using namespace pavix::overlay;

namespace {

constexpr double kRateHz = 200.0;
constexpr double kStepMs = 1000.0 / kRateHz;

struct Stroke {
    const char* name;
    double speed;      // pixels a second, along x
    double durationMs; // of the stroke
};

struct Figures {
    double rawRms = 0, smoothRms = 0; // distance from the true path
    double meanLagMs = 0, maxLagMs = 0, settledLagMs = 0;
};

// Points stay on the line y = 500 starting at x = 200: the distance from the
// true path is |y - 500| once the pen moves (and the distance from the
// start point while it is still).
Figures Run(const Stroke& s, const StabiliserParams& params, double jitterPx, unsigned seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, jitterPx);
    CStrokeStabiliser filter(params);
    Figures f;
    const int n = static_cast<int>(s.durationMs / kStepMs) + 1;
    double rawSq = 0, smoothSq = 0, lagSum = 0, settledSum = 0;
    int lagCount = 0, settledCount = 0;
    for (int i = 0; i < n; ++i) {
        const double t = i * kStepMs;
        const QPointF truth(200.0 + s.speed * t / 1000.0, 500.0);
        const QPointF raw = truth + QPointF(noise(random), noise(random));
        const QPointF out = i == 0 ? filter.Start(raw, t) : filter.Next(raw, t);
        auto offPath = [&](QPointF p) {
            if (s.speed == 0)
                return std::hypot(p.x() - truth.x(), p.y() - truth.y());
            return std::abs(p.y() - truth.y());
        };
        rawSq += offPath(raw) * offPath(raw);
        smoothSq += offPath(out) * offPath(out);
        if (s.speed > 0 && i > 0) {
            const double lag = (truth.x() - out.x()) / s.speed * 1000.0;
            lagSum += lag;
            ++lagCount;
            f.maxLagMs = std::max(f.maxLagMs, lag);
            if (t >= 50.0) {
                settledSum += lag;
                ++settledCount;
            }
        }
    }
    f.rawRms = std::sqrt(rawSq / n);
    f.smoothRms = std::sqrt(smoothSq / n);
    f.meanLagMs = lagCount ? lagSum / lagCount : 0;
    f.settledLagMs = settledCount ? settledSum / settledCount : 0;
    return f;
}

} // namespace

int main(int argc, char** argv) {
    StabiliserParams params;
    if (argc >= 4) {
        params.minCutoffHz = std::atof(argv[1]);
        params.beta = std::atof(argv[2]);
        params.speedCutoffHz = std::atof(argv[3]);
    }
    const double jitter = argc >= 5 ? std::atof(argv[4]) : 1.5;
    const Stroke strokes[] = {
        {"still pen", 0.0, 2000.0}, {"slow line", 60.0, 2000.0},  {"medium", 300.0, 1000.0},
        {"brisk", 800.0, 600.0},    {"fast line", 2000.0, 400.0}, {"flick", 5000.0, 150.0},
    };
    std::printf("filter: min cut-off %.2f Hz, beta %.4f, speed cut-off %.2f Hz; jitter %.2f px "
                "at %.0f Hz, 20 seeds\n",
                params.minCutoffHz, params.beta, params.speedCutoffHz, jitter, kRateHz);
    std::printf("%-10s %8s %8s %9s %9s %9s %9s\n", "stroke", "raw px", "steady", "reduced",
                "lag mean", "lag 50ms+", "lag max");
    for (const Stroke& s : strokes) {
        Figures sum;
        constexpr int kSeeds = 20;
        for (unsigned seed = 1; seed <= kSeeds; ++seed) {
            const Figures f = Run(s, params, jitter, seed);
            sum.rawRms += f.rawRms / kSeeds;
            sum.smoothRms += f.smoothRms / kSeeds;
            sum.meanLagMs += f.meanLagMs / kSeeds;
            sum.settledLagMs += f.settledLagMs / kSeeds;
            sum.maxLagMs = std::max(sum.maxLagMs, f.maxLagMs);
        }
        std::printf("%-10s %8.3f %8.3f %8.1f%% %9.2f %9.2f %9.2f\n", s.name, sum.rawRms,
                    sum.smoothRms, 100.0 * (1.0 - sum.smoothRms / sum.rawRms), sum.meanLagMs,
                    sum.settledLagMs, sum.maxLagMs);
    }
    return 0;
}
