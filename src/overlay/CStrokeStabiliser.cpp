#include "overlay/CStrokeStabiliser.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace pavix::overlay {

namespace {

// Smoothing factor of a one-pole low-pass at cutoffHz over dtSeconds.
double Alpha(double cutoffHz, double dtSeconds) {
    const double tau = 1.0 / (2.0 * std::numbers::pi * cutoffHz);
    return 1.0 / (1.0 + tau / dtSeconds);
}

// Events handed over in one batch carry the same millisecond: treat them as
// a tenth of a millisecond apart rather than dividing by zero.
constexpr double kMinStepMs = 0.1;

} // namespace

QPointF CStrokeStabiliser::Start(QPointF raw, double timeMs) {
    m_bRunning = true;
    m_raw = m_out = raw;
    m_speed = 0.0;
    m_timeMs = timeMs;
    m_recent[0] = {raw, timeMs};
    m_nRecent = 1;
    return raw;
}

QPointF CStrokeStabiliser::Next(QPointF raw, double timeMs) {
    if (!m_bRunning)
        return Start(raw, timeMs);
    const double dt = std::max(timeMs - m_timeMs, kMinStepMs) / 1000.0;
    m_timeMs = timeMs;
    m_raw = raw;
    if (!m_bEnabled)
        return m_out = raw;

    // The speed over the span: the oldest point kept, or the stroke's first
    // while it is younger than the span.
    const Timed& oldest = m_recent[m_nRecent < kSpan ? 0 : m_nRecent % kSpan];
    const double spanS = std::max(timeMs - oldest.timeMs, kMinStepMs) / 1000.0;
    const QPointF moved = raw - oldest.p;
    const double spanSpeed = std::hypot(moved.x(), moved.y()) / spanS;
    m_recent[m_nRecent % kSpan] = {raw, timeMs};
    ++m_nRecent;
    if (m_nRecent == 2)
        m_speed = spanSpeed; // a stroke may start at full speed
    else
        m_speed += Alpha(m_params.speedCutoffHz, dt) * (spanSpeed - m_speed);

    const double cutoff =
        m_params.minCutoffHz + m_params.beta * std::max(m_speed - m_params.kneeSpeed, 0.0);
    m_out += Alpha(cutoff, dt) * (raw - m_out);
    return m_out;
}

QPointF CStrokeStabiliser::Finish() {
    m_bRunning = false;
    m_out = m_raw;
    return m_raw;
}

} // namespace pavix::overlay
