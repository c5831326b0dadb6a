/*
 * Presents two sample sources as one stream. Each Read takes a block from the first, asks the
 * second for the same number of frames and adds those into the caller's buffer. The samples are
 * added without conversion, so both sources must deliver the format given to the constructor.
 */
#include "medialib/MixedSource.h"

#include <algorithm>
#include <cstring>

void MixSamplesClipped(std::uint8_t* into, const std::uint8_t* other, std::size_t bytes,
                       unsigned bitsPerSample) {
    if (bitsPerSample == 8) {
        for (std::size_t i = 0; i < bytes; ++i) {
            // Unsigned 8-bit silence is 128, so that offset comes off before adding: 200 and 220
            // give 72 + 92 = 164, clamped to 127 and stored as 255.
            const int sum = (int(into[i]) - 128) + (int(other[i]) - 128);
            into[i] = std::uint8_t(std::clamp(sum, -128, 127) + 128);
        }
        return;
    }
    for (std::size_t i = 0; i + 1 < bytes; i += 2) {
        std::int16_t a, b;
        std::memcpy(&a, into + i, 2);
        std::memcpy(&b, other + i, 2);
        const auto sum = std::int16_t(std::clamp(int(a) + int(b), -32768, 32767));
        std::memcpy(into + i, &sum, 2);
    }
}

MixedSource::MixedSource(std::unique_ptr<SampleSource> first, std::unique_ptr<SampleSource> second,
                         unsigned bitsPerSample, unsigned blockAlign)
    : m_first(std::move(first)), m_second(std::move(second)), m_bits(bitsPerSample),
      m_blockAlign(blockAlign) {}

bool MixedSource::Prepare() {
    return m_first->Prepare() && m_second->Prepare();
}

long MixedSource::Read(std::uint8_t* into, std::uint32_t frames,
                       const std::atomic<bool>& keepGoing) {
    // Both run in real time: reading the same count from each, one after the
    // other, keeps them in step (the quicker one buffers meanwhile).
    m_secondFailed = false;
    const long got = m_first->Read(into, frames, keepGoing);
    // Nothing is read from the second source here, and m_secondFailed stays false, so ErrorText
    // asks the first about this code.
    if (got <= 0)
        return got;
    m_other.resize(std::size_t(got) * m_blockAlign);
    const long other = m_second->Read(m_other.data(), std::uint32_t(got), keepGoing);
    if (other < 0) {
        m_secondFailed = true;
        return other;
    }
    // Only frames that both delivered are mixed and counted: 480 from the first and 300 from the
    // second return 300.
    MixSamplesClipped(into, m_other.data(), std::size_t(other) * m_blockAlign, m_bits);
    return other < got ? other : got;
}

void MixedSource::Drop() {
    m_first->Drop();
    m_second->Drop();
}

std::chrono::microseconds MixedSource::Latency() const {
    // The mix holds the older of the two.
    return std::max(m_first->Latency(), m_second->Latency());
}

std::string MixedSource::Name() const {
    return m_first->Name() + " + " + m_second->Name();
}

std::string MixedSource::ErrorText(long error) const {
    return m_secondFailed ? m_second->ErrorText(error) : m_first->ErrorText(error);
}
