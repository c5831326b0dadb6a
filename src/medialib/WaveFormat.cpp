/*
 * Builds PCM format records, reads the header out of a raw format block, and tells whether a
 * format is one that can be recorded.
 */
#include "medialib/WaveFormat.h"

#include <cstring>

WaveFormatEx MakePcmFormat(int samplesPerSec, int channels, int bitsPerSample) {
    WaveFormatEx f;
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = std::uint16_t(channels);
    f.nSamplesPerSec = std::uint32_t(samplesPerSec);
    f.wBitsPerSample = std::uint16_t(bitsPerSample);
    // Bytes per frame: 16-bit stereo gives 16 / 8 * 2 = 4, and at 44100 Hz the next line makes
    // that 176400 bytes per second.
    f.nBlockAlign = std::uint16_t(bitsPerSample / 8 * channels);
    f.nAvgBytesPerSec = std::uint32_t(f.nBlockAlign) * f.nSamplesPerSec;
    f.cbSize = 0;
    return f;
}

WaveFormatEx FormatHeader(const WaveFormatBlock& block) {
    WaveFormatEx f{0, 0, 0, 0, 0, 0, 0};
    if (block.size() >= sizeof f)
        std::memcpy(&f, block.data(), sizeof f);
    return f;
}

bool IsRecordablePcm(const WaveFormatEx& format) {
    return format.wFormatTag == WAVE_FORMAT_PCM &&
           (format.wBitsPerSample == 8 || format.wBitsPerSample == 16) && format.nChannels != 0 &&
           format.nBlockAlign != 0;
}
