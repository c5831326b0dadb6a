#pragma once
// Steadies the ink path of a jittery pen (infrared frames, cheap tablets): a
// low-pass whose cut-off rises with the pen's speed (a One-Euro filter), so a
// still or slow pen is held steady while a moving one is barely delayed.
// The speed that sets the cut-off is taken over the last few raw points
// rather than from one step, so jitter alone does not look like movement,
// and the cut-off stays at its floor below a knee speed: handwriting that
// crawls is held as steady as a still pen, a stroke that moves is followed
// closely. A stroke starts exactly at its first point, and Finish hands back
// its last raw point so the ink ends where the pen did. Off, every point
// passes as is.
#include <QPointF>

#include <array>

namespace pavix::overlay {

struct StabiliserParams {
    // Tuned with overlay_stabiliser_bench (1.5 px of jitter at 200 Hz): a
    // still or slow pen loses over 70 % of its jitter, lines from 300 to
    // 3000 pixels a second run at most 8 ms behind.
    double minCutoffHz = 2.0;   // cut-off of a still or slow pen
    double beta = 0.15;         // cut-off added per pixel a second above the knee
    double speedCutoffHz = 3.0; // low-pass of the speed estimate
    double kneeSpeed = 140.0;   // pixels a second a pen may crawl at and be held steady
};

class CStrokeStabiliser {
  public:
    explicit CStrokeStabiliser(StabiliserParams params = {}) : m_params(params) {}

    void SetEnabled(bool on) { m_bEnabled = on; }
    bool Enabled() const { return m_bEnabled; }
    const StabiliserParams& Params() const { return m_params; }

    // The first point of a stroke, returned unchanged.
    QPointF Start(QPointF raw, double timeMs);
    // The next point of the stroke, steadied; Start if no stroke runs.
    QPointF Next(QPointF raw, double timeMs);
    // Ends the stroke: the last raw point, where the ink must end.
    QPointF Finish();

    bool Running() const { return m_bRunning; }
    // The last point handed out, and the last raw point given.
    QPointF Last() const { return m_out; }
    QPointF LastRaw() const { return m_raw; }

  private:
    struct Timed {
        QPointF p;
        double timeMs = 0.0;
    };
    // Raw points the speed is measured over: a 200 Hz pen's last 20 ms.
    static constexpr int kSpan = 4;

    StabiliserParams m_params;
    bool m_bEnabled = true;
    bool m_bRunning = false;
    QPointF m_raw, m_out;
    double m_speed = 0.0; // filtered, pixels a second
    double m_timeMs = 0.0;
    std::array<Timed, kSpan> m_recent{}; // a ring of the last raw points
    int m_nRecent = 0;                   // how many points it has taken
};

} // namespace pavix::overlay
