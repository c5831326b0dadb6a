#pragma once
// The video compressors, chosen by four-character code and carried out by
// FFmpeg encoders: "MSVC"/"CRAM" Microsoft Video 1, "CVID" Cinepak,
// "XVID"/"FMP4" MPEG-4 part 2, "MJPG" Motion JPEG, "H264" H.264 (libx264),
// the lossless screen codecs "ZMBV" and "ULRG" (Ut Video) and "DIB "
// uncompressed. Which of them can record depends on the installed FFmpeg.
#include <QSize>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct AVCodecContext;

struct VideoCompressor {
    std::uint32_t fourcc; // as given (upper case)
    int codecId;          // AVCodecID
    int pixelFormat;      // AVPixelFormat the encoder takes
    bool uncompressed;    // frames are written as the DIB's own rows
    const char* encoder;  // FFmpeg encoder by name, or null: the codec's default one
};

// The compressor for a code (case-insensitive), or null when none is known.
const VideoCompressor* FindVideoCompressor(std::uint32_t fourcc);

// The FFmpeg encoder behind a compressor, or null when this FFmpeg lacks it.
const struct AVCodec* FindEncoderFor(const VideoCompressor& compressor);
// Whether recordings can use the compressor here (uncompressed always can).
bool CompressorAvailable(const VideoCompressor& compressor);
// What a new configuration records with: "H264" where libx264 is there,
// else "MSVC".
std::uint32_t SuggestedCompressor();
// Options every recording gives the encoder before the stored state (which
// may override them): H.264 gets the fast, no-delay settings screen
// recording needs.
std::vector<std::pair<std::string, std::string>> DefaultEncoderOptions(const VideoCompressor& c);

// Settings an encoder has no use for, so the options dialog can say so.
struct IgnoredSettings {
    bool quality = false;
    bool keyFrames = false;
};
IgnoredSettings SettingsIgnoredBy(const VideoCompressor& compressor);

// The stored compressor state as encoder options: text "name=value" pairs
// separated by ':' (FFmpeg's own option names, e.g. "max_strips=8"). Empty
// when the state is no such text (a state from another system).
std::vector<std::pair<std::string, std::string>>
EncoderOptionsFromState(const std::vector<std::uint8_t>& state);

// Whether the compressor accepts frames of that size (the encoder opens).
bool CompressorAccepts(const VideoCompressor& compressor, int width, int height);

// Quality 0..10000 onto the encoder's own scale; keyFrames as its key-frame
// interval. Encoders without a quality scale keep their own.
void ApplyCompressionOptions(AVCodecContext* ctx, int quality, int keyFramesEvery);

// One dimension made a multiple of a: itself if it is one, else rounded up,
// or rounded down when rounding up would pass limit.
int AlignDimension(int dimension, int a, int limit);
// The sizes the alignment search tries, for a = 2, 4, 8.
std::vector<QSize> AlignmentCandidates(int width, int height, int mirrorWidth, int mirrorHeight);

// Codes never used for recording: they are replaced by "MSVC".
bool IsBannedCompressor(std::uint32_t fourcc);
