#pragma once
// Decodes the raw beam scans of an infrared touch frame: the frame's header
// and idle baseline first, then per scan the shadow on each axis, a
// sub-beam position, and a smoothed track. Decoded coordinates run 0..4096
// along x and 0..3072 along y.
//
// Reports arrive on the reading thread while the UI thread polls the
// request bytes and expires the history, so every member is guarded by one
// mutex. The decoder never calls out; it tells the caller what the pointer
// should do.
#include "pointer/CalibrationMapping.h"

#include <cstdint>
#include <mutex>

namespace pavix {

enum : std::uint8_t {
    kRequestHeader = 254,
    kRequestBaseline = 253,
    kRequestHeaderAgain = 252,
    kRequestDone = 240,
};

enum : std::uint8_t { kMethodNearest = 1, kMethodSingleBeam = 3, kMethodRatio = 4 };

constexpr int kMaxBeams = 1000;
constexpr int kHalfBeams = 55;
constexpr int kTrackRecords = 35;
constexpr int kCurrentRecord = 34;
constexpr int kNewestRecord = 33;

struct TrackRecord {
    std::int32_t valid = 0;
    std::uint16_t x = 0xF0F0;
    std::uint16_t y = 0xF0F0;
    std::uint16_t xBeam = kMaxBeams;
    std::uint16_t yBeam = kMaxBeams;
    std::uint8_t xWidth = 0;
    std::uint8_t yWidth = 0;
    std::uint8_t xMethod = 0;
    std::uint8_t yMethod = 0;
};

struct ScanHalf {
    bool present = false;
    std::uint32_t frameId = 0;
    std::uint16_t start = 0;
    std::uint8_t sequence = 0;
    std::uint8_t count = 0;
    std::uint8_t data[kHalfBeams] = {};
    std::uint8_t marks[kHalfBeams] = {}; // shadow starts
    std::uint8_t widths[kHalfBeams] = {};
};

struct FrameHeader {
    std::uint32_t frameId = 0;
    std::uint8_t xThreshold = 0;
    std::uint8_t yThreshold = 0;
    std::uint8_t darkLevel = 0;
    std::uint8_t fourth = 0;
    std::uint16_t xBeams = 0; // N2
    std::uint16_t yBeams = 0; // N1
    bool valid = false;
};

// What a scan half means for the pointer.
struct ScanOutcome {
    enum Kind { None, Down, Up } kind = None;
    MapPoint point; // averaged point for Down
};

class CScanDecoder {
  public:
    CScanDecoder() = default;

    // Back to the start: baseline dropped, header requested.
    void Reset();
    void OnScanHeader(const std::uint8_t* payload);
    void OnScanBaseline(const std::uint8_t* payload);
    // count is the number of data bytes in the half.
    ScanOutcome OnScanFrame(int count, const std::uint8_t* payload, bool busy);
    void ClearTrack();
    // Clears the history when more than 80 ms passed since the last scan half.
    bool ExpireHistory(std::uint32_t lastScanTime, std::uint32_t now);

    void SetRequestCode(std::uint8_t code);
    std::uint8_t RequestCode() const;
    bool ReplySeen() const;
    // The six request bytes the receiver link sends: 0, code, 0, 0, 0, reply seen.
    void RequestBytes(std::uint8_t out[6]) const;
    bool IsBaselineComplete() const;

    FrameHeader Header() const;
    TrackRecord Record(int index) const;
    MapPoint AveragedPoint() const;
    // For tests: the stored baseline of one beam.
    std::uint8_t Baseline(int beam) const;

  private:
    struct AxisResult {
        bool ok = false;
        std::uint16_t beam = 0;
        std::uint8_t width = 0;
        std::uint16_t coordinate = 0;
        std::uint8_t method = 0;
    };
    enum class Axis { X, Y };

    void SetCodeLocked(std::uint8_t code);
    void ClearWorkArrays();
    AxisResult ShadowSearch(ScanHalf& half, Axis axis, std::uint16_t prev) const;
    AxisResult RatioFallback(const ScanHalf& half, Axis axis) const;
    std::uint16_t Interpolate(const ScanHalf& half, Axis axis, int beam, int width) const;
    void Store(Axis axis, const AxisResult& r);
    bool Smooth();

    mutable std::mutex m_mutex;
    FrameHeader m_header;
    std::uint8_t m_baseline[kMaxBeams] = {};
    std::uint8_t m_received[kMaxBeams] = {};
    bool m_baselineComplete = false;
    std::uint8_t m_requestCode = kRequestHeader;
    std::uint8_t m_replySeen = 0;
    ScanHalf m_xHalf;
    ScanHalf m_yHalf;
    TrackRecord m_track[kTrackRecords];
    MapPoint m_averaged;
};

} // namespace pavix
