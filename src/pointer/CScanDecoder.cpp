/*
 * Turns scan payloads into averaged touch points by finding the beams that a touch shades. A
 * header sets beam counts and thresholds, baseline packets record each beam's idle light, and the
 * request code moves on with each step. A frame comes in two halves: the x half is stored until a
 * y half of the same sequence arrives, then both are searched and the result goes into the current
 * track record. Smooth averages the records before it, after which the track shifts by one. The
 * private helpers work on this shared state with m_mutex already held by their caller.
 */
#include "pointer/CScanDecoder.h"

#include "platform/MulDiv.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace pavix {
namespace {

std::uint16_t Be16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}
std::uint32_t Be32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

double Distance(const TrackRecord& a, const TrackRecord& b) {
    const double dx = static_cast<double>(a.x) - b.x;
    const double dy = static_cast<double>(a.y) - b.y;
    return std::sqrt(dx * dx + dy * dy);
}

// Slow movement gets a long average that damps jitter, fast movement a short one that lags less: a
// mean step of 10 units per scan averages up to 12 records.
int WindowForSpeed(double speed) {
    if (speed < 2)
        return 21;
    if (speed < 4)
        return 16;
    if (speed < 12)
        return 12;
    if (speed < 22)
        return 10;
    if (speed < 26)
        return 8;
    if (speed < 32)
        return 7;
    return 6;
}

constexpr int kMaxHistoryRun = 32;
constexpr double kSpikeDistance = 120.0;
constexpr double kRatioMin = 0.08;
constexpr std::uint32_t kHistoryLifetime = 80;

} // namespace

void CScanDecoder::Reset() {
    std::lock_guard lock(m_mutex);
    m_header = {};
    std::memset(m_baseline, 0, sizeof m_baseline);
    std::memset(m_received, 0, sizeof m_received);
    m_baselineComplete = false;
    m_xHalf = {};
    m_yHalf = {};
    for (TrackRecord& r : m_track)
        r = {};
    m_averaged = {};
    SetCodeLocked(kRequestHeader);
}

// The caller holds m_mutex. OnScanHeader and accepted baseline packets end here, so the 1 they put
// in m_replySeen is 0 again when they return; OnScanFrame leaves it set.
void CScanDecoder::SetCodeLocked(std::uint8_t code) {
    m_requestCode = code;
    m_replySeen = 0; // the link polls again with the new code
}

void CScanDecoder::SetRequestCode(std::uint8_t code) {
    std::lock_guard lock(m_mutex);
    SetCodeLocked(code);
}

std::uint8_t CScanDecoder::RequestCode() const {
    std::lock_guard lock(m_mutex);
    return m_requestCode;
}

bool CScanDecoder::ReplySeen() const {
    std::lock_guard lock(m_mutex);
    return m_replySeen != 0;
}

void CScanDecoder::RequestBytes(std::uint8_t out[6]) const {
    std::lock_guard lock(m_mutex);
    out[0] = 0;
    out[1] = m_requestCode;
    out[2] = out[3] = out[4] = 0;
    out[5] = m_replySeen;
}

bool CScanDecoder::IsBaselineComplete() const {
    std::lock_guard lock(m_mutex);
    return m_baselineComplete;
}

FrameHeader CScanDecoder::Header() const {
    std::lock_guard lock(m_mutex);
    return m_header;
}

TrackRecord CScanDecoder::Record(int index) const {
    std::lock_guard lock(m_mutex);
    if (index < 0 || index >= kTrackRecords)
        return {};
    return m_track[index];
}

MapPoint CScanDecoder::AveragedPoint() const {
    std::lock_guard lock(m_mutex);
    return m_averaged;
}

std::uint8_t CScanDecoder::Baseline(int beam) const {
    std::lock_guard lock(m_mutex);
    return beam >= 0 && beam < kMaxBeams ? m_baseline[beam] : 0;
}

void CScanDecoder::ClearWorkArrays() {
    for (ScanHalf* h : {&m_xHalf, &m_yHalf}) {
        std::memset(h->marks, 0, sizeof h->marks);
        std::memset(h->widths, 0, sizeof h->widths);
    }
}

void CScanDecoder::OnScanHeader(const std::uint8_t* payload) {
    std::lock_guard lock(m_mutex);
    m_replySeen = 1;
    FrameHeader h;
    h.frameId = Be32(payload);
    h.xThreshold = payload[4];
    h.yThreshold = payload[5];
    // A byte below 10 wraps to 246 or more, which the range test rejects; bytes 20 to 70 pass.
    h.darkLevel = static_cast<std::uint8_t>(payload[6] - 10);
    h.fourth = payload[7];
    h.xBeams = Be16(payload + 8);
    h.yBeams = Be16(payload + 10);
    auto in = [](int v, int lo, int hi) { return v >= lo && v <= hi; };
    // The baseline store holds kMaxBeams; a larger frame cannot be decoded.
    h.valid = in(h.xThreshold, 10, 60) && in(h.yThreshold, 10, 60) && in(h.darkLevel, 10, 60) &&
              in(h.fourth, 30, 120) && h.xBeams > 0 && h.yBeams > 0 &&
              h.xBeams + h.yBeams <= kMaxBeams;
    // The last good header stays in force while another is requested.
    if (!h.valid) {
        SetCodeLocked(kRequestHeaderAgain);
        return;
    }
    m_header = h;
    ClearWorkArrays();
    SetCodeLocked(kRequestBaseline);
}

// A packet holds 56 idle readings from beam s on. Completeness is judged only by a packet that
// reaches the last beam: with 100 beams, packets at 0 and 56 finish the set, the second one
// stopping at i = 43. Otherwise the code stays at kRequestBaseline.
void CScanDecoder::OnScanBaseline(const std::uint8_t* payload) {
    std::lock_guard lock(m_mutex);
    const int total = m_header.xBeams + m_header.yBeams;
    const int s = Be16(payload + 4);
    if (total == 0 || s > total)
        return;
    m_replySeen = 1;
    m_baselineComplete = false;
    for (int i = 0; i < 56; ++i) {
        const int beam = s + i;
        if (beam < kMaxBeams) {
            m_received[beam] = 1;
            m_baseline[beam] = payload[6 + i];
        }
        if (beam + 1 >= total) {
            m_baselineComplete =
                std::all_of(m_received, m_received + total, [](std::uint8_t r) { return r != 0; });
            break;
        }
    }
    SetCodeLocked(m_baselineComplete ? kRequestDone : kRequestBaseline);
}

// Leaves out the current record, whose beams OnScanFrame uses as the starting point of the next
// search.
void CScanDecoder::ClearTrack() {
    std::lock_guard lock(m_mutex);
    for (int i = 0; i < kCurrentRecord; ++i)
        m_track[i].valid = 0;
}

// The unsigned difference survives a clock wrap: last 0xFFFFFFF0 and now 0x10 are 32 apart, so the
// history stays. An age of exactly 80 still counts as fresh. The lock is taken in ClearTrack, not
// here.
bool CScanDecoder::ExpireHistory(std::uint32_t lastScanTime, std::uint32_t now) {
    if (now - lastScanTime <= kHistoryLifetime)
        return false;
    ClearTrack();
    return true;
}

// Takes the middle between the shadow's first and last beam and shifts it towards the darker edge.
// step is the units per beam; r1 and r2 are the light left at the edges, scaled to step. With 120
// y beams step is 26: beam 10, width 2, half the light left at the first edge and none at the last
// give (26 * 22 + 13 - 0) / 2 = 292, against 286 for equal edges.
std::uint16_t CScanDecoder::Interpolate(const ScanHalf& half, Axis axis, int beam,
                                        int width) const {
    const int n = axis == Axis::X ? m_header.xBeams : m_header.yBeams;
    const int first = beam - half.start;
    const int last = beam + width - half.start;
    if (n == 0 || first < 0 || last >= kHalfBeams || beam + width >= kMaxBeams)
        return 0;
    const int c = m_header.darkLevel;
    const int step = (axis == Axis::X ? 4096 : 3072) / n + 1;
    const int r1 = std::max(0, MulDiv(half.data[first] - c, step, m_baseline[beam] - c));
    const int r2 = std::max(0, MulDiv(half.data[last] - c, step, m_baseline[beam + width] - c));
    // Beams are numbered with the y beams first, so x positions count from yBeams.
    const int i = axis == Axis::X ? beam - m_header.yBeams : beam;
    const auto sum = static_cast<std::uint16_t>(step * (width + 2 * i) + r1 - r2);
    return static_cast<std::uint16_t>(sum / 2);
}

// Marks where each run of shadowed beams starts and, once a lit beam closes it, stores its width
// as last minus first beam, so a single beam has width 0. The outermost beams of the half are not
// tested. A run still open at the end has a mark but no width.
CScanDecoder::AxisResult CScanDecoder::ShadowSearch(ScanHalf& half, Axis axis,
                                                    std::uint16_t prev) const {
    std::memset(half.marks, 0, sizeof half.marks);
    std::memset(half.widths, 0, sizeof half.widths);
    const int t = axis == Axis::X ? m_header.xThreshold : m_header.yThreshold;
    const int s = half.start;
    int widest = 0, widestCount = 0;
    int nearest = 255, nearestStart = 0, nearestWidth = 0;
    int shadowStart = 0;
    bool before = false; // beam j - 1 shadowed
    for (int j = 1; j < half.count - 1; ++j) {
        const int b = m_baseline[s + j];
        const int drop = std::max(0, b - half.data[j]);
        // The threshold is a percentage of idle light: at 200 and t = 20 the drop must exceed 40.
        const bool shadowed = drop > b * t / 100;
        if (shadowed && !before) {
            shadowStart = j;
            half.marks[j] = 1;
        } else if (!shadowed && before) {
            const int w = j - 1 - shadowStart;
            half.widths[shadowStart] = static_cast<std::uint8_t>(w);
            if (w > widest) {
                widest = w;
                ++widestCount;
            }
            // Only a run that ends before prev has a distance; those ending at or past it count as
            // 0, and the first of them wins.
            const int d = prev > s + j ? static_cast<std::uint8_t>(prev - (s + j)) : 0;
            if (d < nearest) {
                nearest = d;
                nearestStart = shadowStart;
                nearestWidth = w;
            }
        }
        before = shadowed;
    }
    AxisResult r;
    if (widestCount > 0) {
        r = {true, static_cast<std::uint16_t>(s + nearestStart),
             static_cast<std::uint8_t>(nearestWidth), 0, kMethodNearest};
    } else {
        // No closed run spans two beams, so the marked beam with the highest reading is taken.
        // With width 0 the edge terms cancel and the coordinate is the beam's own position.
        int best = -1, bestValue = 0;
        for (int j = 0; j < kHalfBeams; ++j) {
            if (half.marks[j] && half.data[j] > bestValue) {
                bestValue = half.data[j];
                best = j;
            }
        }
        if (best < 0)
            return {};
        r = {true, static_cast<std::uint16_t>(s + best), 0, 0, kMethodSingleBeam};
    }
    r.coordinate = Interpolate(half, axis, r.beam, r.width);
    return r;
}

// Takes the beam with the largest relative drop, without the header's threshold. Idle light 50 and
// reading 45 give 0.10, enough here, though a threshold of 20 percent would need a drop above 10.
CScanDecoder::AxisResult CScanDecoder::RatioFallback(const ScanHalf& half, Axis axis) const {
    const int s = half.start;
    double bestRatio = 0;
    int best = -1;
    for (int j = 1; j < half.count - 1; ++j) {
        const int b = m_baseline[s + j];
        if (b == 0)
            continue; // no idle light: nothing to compare against
        const double r = std::max(0, b - half.data[j]) / static_cast<double>(b);
        if (r > bestRatio) {
            bestRatio = r;
            best = j;
        }
    }
    if (best < 0 || bestRatio <= kRatioMin)
        return {};
    AxisResult r{true, static_cast<std::uint16_t>(s + best), 0, 0, kMethodRatio};
    r.coordinate = Interpolate(half, axis, r.beam, 0);
    return r;
}

void CScanDecoder::Store(Axis axis, const AxisResult& r) {
    TrackRecord& cur = m_track[kCurrentRecord];
    if (axis == Axis::X) {
        cur.xBeam = r.beam;
        cur.xWidth = r.width;
        cur.x = r.coordinate;
        cur.xMethod = r.method;
    } else {
        cur.yBeam = r.beam;
        cur.yWidth = r.width;
        cur.y = r.coordinate;
        cur.yMethod = r.method;
    }
}

// Runs before the track shifts, so the average covers earlier scans and lags one behind. That
// gives the newest history record a neighbour on both sides for the spike test.
bool CScanDecoder::Smooth() {
    int n = 0;
    for (int i = kNewestRecord; i >= 0 && n < kMaxHistoryRun && m_track[i].valid; --i)
        ++n;
    if (n == 0)
        return false; // the first scan of a touch only enters the history
    double speed = 0;
    for (int i = 0; i < n; ++i)
        speed += Distance(m_track[kNewestRecord - i], m_track[kNewestRecord - 1 - i]);
    speed /= n;
    const int window = WindowForSpeed(speed);

    TrackRecord& newest = m_track[kNewestRecord];
    const TrackRecord& older = m_track[kNewestRecord - 1];
    const TrackRecord& current = m_track[kCurrentRecord];
    // A spike is far from both neighbours: x of 100, 400, 110 at equal y turns 400 into 105, while
    // 100, 400, 410 is a real jump and stays. The corrected value remains in the history for later
    // averages.
    if (Distance(newest, older) > kSpikeDistance && Distance(newest, current) > kSpikeDistance) {
        newest.x = static_cast<std::uint16_t>((older.x + current.x) / 2);
        newest.y = static_cast<std::uint16_t>((older.y + current.y) / 2);
    }

    // At least 1, since n is not 0 here and the window is 6 or more.
    const int m = std::min(n, window);
    long sumX = 0, sumY = 0;
    for (int i = 0; i < m; ++i) {
        sumX += m_track[kNewestRecord - i].x;
        sumY += m_track[kNewestRecord - i].y;
    }
    m_averaged = {static_cast<int>(sumX / m), static_cast<int>(sumY / m)};
    return true;
}

ScanOutcome CScanDecoder::OnScanFrame(int count, const std::uint8_t* payload, bool busy) {
    std::lock_guard lock(m_mutex);
    m_replySeen = 1;
    if (count < 0)
        return {}; // a payload shorter than the half's own fields
    count = std::min(count, static_cast<int>(kHalfBeams));
    const int s = Be16(payload + 4);
    const int n1 = m_header.yBeams;
    const int total = n1 + m_header.xBeams;

    auto store = [&](ScanHalf& half) {
        half.present = true;
        half.frameId = Be32(payload);
        half.start = static_cast<std::uint16_t>(s);
        half.sequence = payload[6];
        half.count = static_cast<std::uint8_t>(count);
        // Copies kHalfBeams bytes whatever count says, so the payload must be readable that far
        // past its first 7 bytes.
        std::memcpy(half.data, payload + 7, kHalfBeams);
        std::memset(half.marks, 0, sizeof half.marks);
        std::memset(half.widths, 0, sizeof half.widths);
    };

    if (s >= n1) {
        // x halves wait for the y half of the same sequence.
        if (s + count <= total)
            store(m_xHalf);
        return {};
    }
    if (s + count > n1 || !m_xHalf.present || payload[6] != m_xHalf.sequence)
        return {};
    store(m_yHalf);

    // Still holds the previous scan, whose beams guide both searches; Store overwrites them only
    // afterwards.
    TrackRecord& cur = m_track[kCurrentRecord];
    AxisResult x = ShadowSearch(m_xHalf, Axis::X, cur.xBeam);
    AxisResult y = ShadowSearch(m_yHalf, Axis::Y, cur.yBeam);
    // The weaker test is tried only when the other axis found a shadow, so faint dips on both axes
    // make no touch.
    if (x.ok && !y.ok)
        y = RatioFallback(m_yHalf, Axis::Y);
    else if (y.ok && !x.ok)
        x = RatioFallback(m_xHalf, Axis::X);
    // An axis without a result keeps its old beam for the next search.
    if (x.ok)
        Store(Axis::X, x);
    if (y.ok)
        Store(Axis::Y, y);
    cur.valid = x.ok && y.ok ? 1 : 0;

    ScanOutcome out;
    if (cur.valid) {
        // Smooth comes first in the condition so that its spike correction also runs while busy;
        // only the report is held back.
        if (Smooth() && !busy)
            out = {ScanOutcome::Down, m_averaged};
        for (int i = 0; i < kCurrentRecord; ++i)
            m_track[i] = m_track[i + 1];
    } else {
        // Each scan without a touch reports Up unless busy, even with no Down before it. Clearing
        // the history makes the next touch start a fresh average.
        if (!busy)
            out.kind = ScanOutcome::Up;
        for (int i = 0; i < kCurrentRecord; ++i)
            m_track[i].valid = 0;
    }
    return out;
}

} // namespace pavix
