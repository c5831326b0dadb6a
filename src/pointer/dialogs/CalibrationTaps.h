#pragma once
// Turns the pen's track events into calibration taps: one device only, up to
// 21 samples per tap, the mean taken on pen-up, then the next target. Both
// calibration dialogs drive one of these and only draw what it says.
#include "platform/Tick.h"
#include "pointer/CalibrationRecords.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace pavix {

// One track event as the broadcaster sends it (type 2, 16 bytes).
struct TrackEvent {
    std::uint32_t deviceId = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint8_t penDown = 0;
    std::uint8_t inRange = 0;
};

struct TapMean {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const TapMean&) const = default;
};

class CalibrationTaps {
  public:
    enum class Kind { Pad, Board };
    // What an event did, so the dialog knows what to redraw or show.
    enum class Outcome {
        Ignored,      // not a track event, out of range, a stray pen-up, or after the end
        Sampled,      // pen down (the sample may have been dropped past the limit)
        Replaced,     // pad: a tap inside 2000 ms of the last advance, means replaced
        Advanced,     // the tap was taken; the next target is current
        SecondDevice, // another device spoke: the sequence restarted
        Finished,     // the last target's tap: the record is ready
    };

    static constexpr std::size_t kMaxSamples = 21;
    static constexpr std::uint32_t kPadAdvanceGap = 2000;
    static constexpr std::size_t kTrackEventLength = 16;
    static constexpr std::uint16_t kTrackEventType = 2;

    explicit CalibrationTaps(Kind kind);

    // A raw message from the transceiver; only type 2 of more than 15 bytes counts.
    Outcome OnMessage(const void* data, std::size_t length);
    Outcome OnTrack(const TrackEvent& event);

    // Back to the first target, then one advance: collection resumes at the
    // second target, earlier means and the device id are kept.
    void Restart();

    static bool ParseTrackEvent(const void* data, std::size_t length, TrackEvent& out);

    Kind GetKind() const { return m_kind; }
    int TargetCount() const { return m_kind == Kind::Pad ? 4 : 9; }
    int CurrentIndex() const { return m_nIndex; }
    std::uint32_t DeviceId() const { return m_nDeviceId; }
    std::size_t SampleCount() const { return m_xSamples.size(); }
    TapMean Mean(int index) const { return m_means.at(static_cast<std::size_t>(index)); }
    bool IsFinished() const { return m_bFinished; }

    // The records built from the tap means (valid once finished).
    PadCalibration PadResult() const;
    BoardCalibration BoardResult() const;

    static PadCalibration ReducePad(std::uint32_t deviceId, const TapMean taps[4]);
    static BoardCalibration ReduceBoard(std::uint32_t deviceId, const TapMean taps[9]);

  private:
    void Advance();

    Kind m_kind;
    std::uint32_t m_nDeviceId = 0;
    int m_nIndex = 0;
    bool m_bPenWasDown = false;
    bool m_bFinished = false;
    Tick m_lastAdvance = 0;
    std::vector<std::int32_t> m_xSamples;
    std::vector<std::int32_t> m_ySamples;
    std::array<TapMean, 9> m_means{};
};

} // namespace pavix
