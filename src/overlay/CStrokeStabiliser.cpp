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
    m_velocity = {};
    m_bFirstStep = true;
    m_timeMs = timeMs;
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
    const QPointF rawVelocity = (raw - m_out) / dt;
    if (m_bFirstStep) {
        // A stroke may start at full speed: take its first step's speed as it is.
        m_velocity = rawVelocity;
        m_bFirstStep = false;
    } else {
        const double a = Alpha(m_params.speedCutoffHz, dt);
        m_velocity = a * rawVelocity + (1.0 - a) * m_velocity;
    }
    const double speed = std::hypot(m_velocity.x(), m_velocity.y());
    const double b = Alpha(m_params.minCutoffHz + m_params.beta * speed, dt);
    m_out = b * raw + (1.0 - b) * m_out;
    return m_out;
}

QPointF CStrokeStabiliser::Finish() {
    m_bRunning = false;
    m_out = m_raw;
    return m_raw;
}

} // namespace pavix::overlay
