#pragma once
// The wave format record as it is stored in WAV files and settings: 18 bytes,
// little-endian, with the 16-bit extra-size field last.
#include <cstdint>
#include <vector>

#pragma pack(push, 1)
struct WaveFormatEx {
    std::uint16_t wFormatTag = 1;
    std::uint16_t nChannels = 1;
    std::uint32_t nSamplesPerSec = 22050;
    std::uint32_t nAvgBytesPerSec = 22050;
    std::uint16_t nBlockAlign = 1;
    std::uint16_t wBitsPerSample = 8;
    std::uint16_t cbSize = 0;
};
#pragma pack(pop)
static_assert(sizeof(WaveFormatEx) == 18);
// The record is packed (18 bytes on disk), so on its own it may sit at any
// address; members that hold one use this, so that its fields are naturally
// aligned and can be read through references.
#define VELORA_WAVEFORMAT_ALIGN alignas(4)

enum : std::uint16_t {
    WAVE_FORMAT_PCM = 1,
    WAVE_FORMAT_ADPCM = 2,
    WAVE_FORMAT_MPEGLAYER3 = 85,
};

// A PCM record: block align = bits / 8 x channels, bytes per second = block
// align x rate, no extra bytes.
WaveFormatEx MakePcmFormat(int samplesPerSec, int channels, int bitsPerSample);

// A format record followed by its cbSize extra bytes.
using WaveFormatBlock = std::vector<std::uint8_t>;
// The header of a block (zeroed when the block is shorter than 18 bytes).
WaveFormatEx FormatHeader(const WaveFormatBlock& block);

// PCM that the capture devices take: 8-bit unsigned or 16-bit signed, with
// channels and a block size.
bool IsRecordablePcm(const WaveFormatEx& format);
