// How steady and how late the ink stabiliser is, on synthetic pen strokes
// sampled at 200 Hz with tablet-like jitter (Gaussian, 20 fixed seeds): a
// still pen, a slow line, straight lines at speeds from 300 to 5000 pixels
// a second, and loops like handwriting's. Jitter is the RMS distance from
// the true path, raw and steadied. Lag is how far behind the true pen the
// steadied point runs along the path, in milliseconds of pen travel:
//   lag mean    over all samples and seeds
//   worst seed  the largest of the seeds' mean lags
//   worst point the largest lag of the seeds' average path at any one
//               sample (the start of a stroke shows here; jitter mostly
//               averages out)
//   with jitter the largest single sample of any seed: at low speeds this
//               is mostly the jitter along the line, not delay
//   overlay_stabiliser_bench [MIN_CUTOFF_HZ BETA SPEED_CUTOFF_HZ KNEE] [JITTER_PX]
#include "overlay/CStrokeStabiliser.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <random>
#include <vector>

using namespace pavix::overlay;

namespace {

constexpr double kRateHz = 200.0;
constexpr double kStepMs = 1000.0 / kRateHz;
constexpr int kSeeds = 20;

struct Stroke {
    const char* name;
    double speed;        // pixels a second
    double durationMs;   // of the stroke
    double radius = 0.0; // a circle of this radius, else a line along x
};

struct Figures {
    double rawSq = 0, smoothSq = 0; // squared distances from the true path, summed
    int samples = 0;
    double lagSum = 0, maxLagMs = 0, worstSeedLagMs = 0, worstPointLagMs = 0;
    int lagCount = 0;
};

// Points stay on the line y = 500 starting at x = 200: the distance from the
// true path is |y - 500| once the pen moves (and the distance from the
// start point while it is still). lagAt collects each sample's lag.
void Run(const Stroke& s, const StabiliserParams& params, double jitterPx, unsigned seed,
         Figures& f, std::vector<double>& lagAt) {
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, jitterPx);
    CStrokeStabiliser filter(params);
    const int n = static_cast<int>(s.durationMs / kStepMs) + 1;
    lagAt.resize(n);
    double seedLag = 0;
    for (int i = 0; i < n; ++i) {
        const double t = i * kStepMs;
        const double travelled = s.speed * t / 1000.0;
        const QPointF centre(600.0, 500.0);
        const double angle = s.radius > 0 ? travelled / s.radius : 0.0;
        const QPointF truth = s.radius > 0
                                  ? centre + s.radius * QPointF(std::cos(angle), std::sin(angle))
                                  : QPointF(200.0 + travelled, 500.0);
        const QPointF raw = truth + QPointF(noise(random), noise(random));
        const QPointF out = i == 0 ? filter.Start(raw, t) : filter.Next(raw, t);
        auto offPath = [&](QPointF p) {
            if (s.speed == 0)
                return std::hypot(p.x() - truth.x(), p.y() - truth.y());
            if (s.radius > 0)
                return std::abs(std::hypot(p.x() - centre.x(), p.y() - centre.y()) - s.radius);
            return std::abs(p.y() - truth.y());
        };
        f.rawSq += offPath(raw) * offPath(raw);
        f.smoothSq += offPath(out) * offPath(out);
        ++f.samples;
        if (s.speed > 0 && i > 0) {
            // Along the path: the arc between the steadied and the true point.
            double behind = truth.x() - out.x();
            if (s.radius > 0) {
                const double outAngle = std::atan2(out.y() - centre.y(), out.x() - centre.x());
                behind = std::remainder(angle - outAngle, 2 * std::numbers::pi) * s.radius;
            }
            const double lag = behind / s.speed * 1000.0;
            lagAt[i] += lag / kSeeds;
            seedLag += lag / (n - 1);
            f.lagSum += lag;
            ++f.lagCount;
            f.maxLagMs = std::max(f.maxLagMs, lag);
        }
    }
    f.worstSeedLagMs = std::max(f.worstSeedLagMs, seedLag);
}

} // namespace

int main(int argc, char** argv) {
    StabiliserParams params;
    if (argc >= 5) {
        params.minCutoffHz = std::atof(argv[1]);
        params.beta = std::atof(argv[2]);
        params.speedCutoffHz = std::atof(argv[3]);
        params.kneeSpeed = std::atof(argv[4]);
    }
    const double jitter = argc >= 6 ? std::atof(argv[5]) : 1.5;
    const Stroke strokes[] = {
        {"still pen", 0.0, 2000.0},
        {"slow line", 60.0, 2000.0},
        {"300 px/s", 300.0, 1000.0},
        {"500 px/s", 500.0, 800.0},
        {"800 px/s", 800.0, 600.0},
        {"1200 px/s", 1200.0, 500.0},
        {"2000 px/s", 2000.0, 400.0},
        {"3000 px/s", 3000.0, 250.0},
        {"5000 px/s", 5000.0, 150.0},
        // Handwriting's curves: loops of 40 and 100 pixels.
        {"loop 40 at 300", 300.0, 800.0, 40.0},
        {"loop 100 at 800", 800.0, 800.0, 100.0},
        {"loop 40 at 1200", 1200.0, 400.0, 40.0},
    };
    std::printf("filter: min cut-off %.2f Hz, beta %.4f, speed cut-off %.2f Hz, knee %.0f px/s; "
                "jitter %.2f px at %.0f Hz, %d seeds\n",
                params.minCutoffHz, params.beta, params.speedCutoffHz, params.kneeSpeed, jitter,
                kRateHz, kSeeds);
    std::printf("%-15s %7s %7s %8s | %-8s %10s %11s %11s\n", "stroke", "raw px", "steady",
                "reduced", "lag (ms) mean", "worst seed", "worst point", "with jitter");
    for (const Stroke& s : strokes) {
        Figures f;
        std::vector<double> lagAt;
        for (unsigned seed = 1; seed <= kSeeds; ++seed)
            Run(s, params, jitter, seed, f, lagAt);
        for (double lag : lagAt)
            f.worstPointLagMs = std::max(f.worstPointLagMs, lag);
        const double rawRms = std::sqrt(f.rawSq / f.samples);
        const double smoothRms = std::sqrt(f.smoothSq / f.samples);
        std::printf("%-15s %7.3f %7.3f %7.1f%% | %13.2f %10.2f %11.2f %11.2f\n", s.name, rawRms,
                    smoothRms, 100.0 * (1.0 - smoothRms / rawRms),
                    f.lagCount ? f.lagSum / f.lagCount : 0.0, f.worstSeedLagMs, f.worstPointLagMs,
                    f.maxLagMs);
    }
    return 0;
}
