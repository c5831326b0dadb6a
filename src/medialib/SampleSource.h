#pragma once
// Where a wave-in device takes its samples from: an ALSA capture device, the
// sound server's monitor of the speakers, or both mixed.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

class SampleSource {
  public:
    virtual ~SampleSource() = default;
    // Readies the source for a capture (again after Drop); false when refused.
    virtual bool Prepare() = 0;
    // Fills `frames` sample frames at `into`. Returns the frames read (fewer
    // only once `keepGoing` turned false) or a negative error after which
    // the source counts as gone.
    virtual long Read(std::uint8_t* into, std::uint32_t frames,
                      const std::atomic<bool>& keepGoing) = 0;
    // How long ago the last sample read was captured (what the device and
    // server still buffer); zero when unknown.
    virtual std::chrono::microseconds Latency() const { return {}; }
    // Ends a capture and discards what is buffered.
    virtual void Drop() = 0;
    // For the log: the device's name and what a Read error means.
    virtual std::string Name() const = 0;
    virtual std::string ErrorText(long error) const = 0;
};
