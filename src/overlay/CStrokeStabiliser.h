#pragma once
// Steadies the ink path of a jittery pen (infrared frames, cheap tablets): a
// One-Euro filter, a low-pass whose cut-off rises with the pen's speed, so a
// still or slow pen is held steady while a fast stroke is barely delayed.
// A stroke starts exactly at its first point, and Finish hands back its last
// raw point so the ink ends where the pen did. Off, every point passes as is.
#include <QPointF>

namespace pavix::overlay {

struct StabiliserParams {
    // Tuned with overlay_stabiliser_bench: a still or slow pen loses over 70 %
    // of its jitter while lines from 800 pixels a second on run less than
    // 8 ms behind on average.
    double minCutoffHz = 0.5; // cut-off of a still pen
    double beta = 0.01;       // cut-off added per pixel a second of speed
    double speedCutoffHz = 4.0;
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
    StabiliserParams m_params;
    bool m_bEnabled = true;
    bool m_bRunning = false;
    bool m_bFirstStep = false;
    QPointF m_raw, m_out;
    QPointF m_velocity; // filtered, pixels a second
    double m_timeMs = 0.0;
};

} // namespace pavix::overlay
