/*
 * Collects pen samples tap by tap and reduces the per-target means to a pad or board record.
 * OnMessage decodes a raw message and hands it to OnTrack, which gathers samples while the pen is
 * down and, on pen-up, stores their mean in the slot m_nIndex points to. The index then moves on,
 * stays for a repeat, or the run finishes. PadResult and BoardResult only compute from the stored
 * means, so they make sense once OnTrack has returned Finished.
 */
#include "pointer/dialogs/CalibrationTaps.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace pavix {
namespace {

// Reads little-endian byte by byte, so p needs no alignment: 01 02 00 00 gives 513.
std::uint32_t GetU32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

// Sums of three device values and their push-out can leave 32 bits on a
// hostile or broken device; the record keeps the nearest value it can hold.
std::int32_t Fit(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// The samples must not be empty, since the size is the divisor. OnTrack guarantees it by calling
// this only after a pen-down has stored a sample. The cast cuts towards zero, so -1 and -2 give
// -1.
std::int32_t MeanOf(const std::vector<std::int32_t>& samples) {
    double sum = 0;
    for (std::int32_t v : samples)
        sum += v;
    return static_cast<std::int32_t>(sum / static_cast<double>(samples.size()));
}

} // namespace

CalibrationTaps::CalibrationTaps(Kind kind) : m_kind(kind) {
    m_xSamples.reserve(kMaxSamples);
    m_ySamples.reserve(kMaxSamples);
}

bool CalibrationTaps::ParseTrackEvent(const void* data, std::size_t length, TrackEvent& out) {
    if (!data || length < kTrackEventLength)
        return false;
    const auto* p = static_cast<const std::uint8_t*>(data);
    if ((p[0] | p[1] << 8) != kTrackEventType)
        return false;
    out.deviceId = GetU32(p + 2);
    out.x = static_cast<std::int32_t>(GetU32(p + 6));
    out.y = static_cast<std::int32_t>(GetU32(p + 10));
    out.penDown = p[14];
    out.inRange = p[15];
    return true;
}

CalibrationTaps::Outcome CalibrationTaps::OnMessage(const void* data, std::size_t length) {
    TrackEvent event;
    if (!ParseTrackEvent(data, length, event))
        return Outcome::Ignored;
    return OnTrack(event);
}

CalibrationTaps::Outcome CalibrationTaps::OnTrack(const TrackEvent& event) {
    if (m_bFinished || !event.inRange)
        return Outcome::Ignored;
    // Id 0 means no device is bound yet. A hovering pen is enough to bind one, because this runs
    // before the pen-down test.
    if (m_nDeviceId == 0)
        m_nDeviceId = event.deviceId;
    // The foreign event itself is dropped and the bound id stays, so the first device carries on
    // after the restart.
    if (event.deviceId != m_nDeviceId) {
        Restart();
        return Outcome::SecondDevice;
    }
    if (event.penDown) {
        if (m_xSamples.size() < kMaxSamples) {
            m_xSamples.push_back(event.x);
            m_ySamples.push_back(event.y);
        }
        m_bPenWasDown = true;
        return Outcome::Sampled;
    }
    if (!m_bPenWasDown)
        return Outcome::Ignored;

    m_bPenWasDown = false;
    // The index is in range here: the last target sets m_bFinished instead of advancing past it.
    TapMean& mean = m_means[static_cast<std::size_t>(m_nIndex)];
    mean.x = MeanOf(m_xSamples);
    mean.y = MeanOf(m_ySamples);
    m_xSamples.clear();
    m_ySamples.clear();

    // Tested before the pad's time gap, so the last corner finishes the run however soon it
    // follows.
    if (m_nIndex == TargetCount() - 1) {
        m_bFinished = true;
        return Outcome::Finished;
    }
    if (m_kind == Kind::Pad) {
        // A bouncing pen must not run through two corners with one touch.
        const Tick now = GetTickCount();
        // Neither the index nor m_lastAdvance moves, so the next tap overwrites this mean and the
        // gap still counts from the last advance.
        if (now - m_lastAdvance < kPadAdvanceGap)
            return Outcome::Replaced;
        m_lastAdvance = now;
    }
    Advance();
    return Outcome::Advanced;
}

void CalibrationTaps::Advance() {
    if (m_nIndex < TargetCount())
        ++m_nIndex;
}

void CalibrationTaps::Restart() {
    m_xSamples.clear();
    m_ySamples.clear();
    m_bPenWasDown = false;
    m_nIndex = 0;
    Advance();
}

PadCalibration CalibrationTaps::PadResult() const {
    return ReducePad(m_nDeviceId, m_means.data());
}

BoardCalibration CalibrationTaps::BoardResult() const {
    return ReduceBoard(m_nDeviceId, m_means.data());
}

PadCalibration CalibrationTaps::ReducePad(std::uint32_t deviceId, const TapMean taps[4]) {
    PadCalibration cal;
    cal.deviceId = deviceId;
    // Taps 0 and 1 share one X value, taps 2 and 3 the other: 100 and 110 give 105. The sum is
    // 64-bit so that it cannot overflow.
    cal.X[0] = Fit((std::int64_t(taps[0].x) + taps[1].x) / 2);
    cal.X[1] = Fit((std::int64_t(taps[2].x) + taps[3].x) / 2);
    cal.X[2] = 1024;
    cal.X[3] = 1024;
    for (int i = 0; i < 4; ++i)
        cal.Y[i] = taps[i].y;
    return cal;
}

BoardCalibration CalibrationTaps::ReduceBoard(std::uint32_t deviceId, const TapMean taps[9]) {
    // Tap k sits at column k % 3 and row k / 3, on the 10 %, 50 % and 90 % lines.
    std::int64_t c[3], r[3];
    for (int i = 0; i < 3; ++i) {
        c[i] = (std::int64_t(taps[i].x) + taps[i + 3].x + taps[i + 6].x) / 3;
        r[i] = (std::int64_t(taps[3 * i].y) + taps[3 * i + 1].y + taps[3 * i + 2].y) / 3;
    }
    // The 10 % and 90 % lines lie a quarter of their distance to the centre
    // inside the screen edges.
    const std::int64_t x[3] = {c[0] - (c[1] - c[0]) / 4, c[1], c[2] + (c[2] - c[1]) / 4};
    // With means at 100, 500 and 900, the edges become 100 - 400 / 4 = 0 and 900 + 400 / 4 = 1000.
    const std::int64_t y[3] = {r[0] - (r[1] - r[0]) / 4, r[1], r[2] + (r[2] - r[1]) / 4};
    BoardCalibration cal;
    cal.deviceId = deviceId;
    for (int i = 0; i < 3; ++i) {
        // An edge extrapolated below zero is stored as 0: means of 50 and 450 would put it at -50.
        cal.X[i] = std::max(0, Fit(x[i]));
        cal.Y[i] = std::max(0, Fit(y[i]));
    }
    return cal;
}

} // namespace pavix
