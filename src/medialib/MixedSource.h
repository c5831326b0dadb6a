#pragma once
// The microphone and the computer's sound in one stream: both read in the
// same format, block for block, and added with clipping.
#include "medialib/SampleSource.h"

#include <memory>
#include <vector>

class MixedSource : public SampleSource {
  public:
    MixedSource(std::unique_ptr<SampleSource> first, std::unique_ptr<SampleSource> second,
                unsigned bitsPerSample, unsigned blockAlign);

    bool Prepare() override;
    long Read(std::uint8_t* into, std::uint32_t frames,
              const std::atomic<bool>& keepGoing) override;
    void Drop() override;
    std::chrono::microseconds Latency() const override;
    std::string Name() const override;
    std::string ErrorText(long error) const override;

  private:
    std::unique_ptr<SampleSource> m_first;
    std::unique_ptr<SampleSource> m_second;
    unsigned m_bits;
    unsigned m_blockAlign;
    std::vector<std::uint8_t> m_other;
    bool m_secondFailed = false; // which one a Read error came from
};

// Adds `other` into `into` (bytes of 8-bit unsigned or 16-bit little-endian
// samples), saturating at the format's limits instead of wrapping.
void MixSamplesClipped(std::uint8_t* into, const std::uint8_t* other, std::size_t bytes,
                       unsigned bitsPerSample);
