/*
 * Maps a four-character code to a row of a fixed table and turns the recorder's settings into what
 * the FFmpeg encoder behind that row understands. FindVideoCompressor leads from code to row and
 * FindEncoderFor from row to encoder; the availability check and the trial opening both build on
 * the second. A row marked uncompressed passes those two checks without FFmpeg being asked.
 */
#include "medialib/VideoCompressor.h"

#include "medialib/CaptureSettings.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cctype>

namespace {

// Upper-cases the four bytes one at a time, each put back in its own place, so "xvid" finds "XVID"
// while digits and the space in "DIB " stay as they are. The byte is unsigned because toupper must
// not be given a negative value.
std::uint32_t UpperFourCC(std::uint32_t fourcc) {
    std::uint32_t out = 0;
    for (int i = 0; i < 4; ++i) {
        const auto c = std::uint8_t(fourcc >> (8 * i));
        out |= std::uint32_t(std::toupper(c)) << (8 * i);
    }
    return out;
}

// Codes here must be upper case, since lookups compare them with an upper-cased code.
// FindVideoCompressor hands out pointers into this table, which lives as long as the program.
const VideoCompressor kCompressors[] = {
    {MakeFourCC("MSVC"), AV_CODEC_ID_MSVIDEO1, AV_PIX_FMT_RGB555LE, false, nullptr},
    {MakeFourCC("CRAM"), AV_CODEC_ID_MSVIDEO1, AV_PIX_FMT_RGB555LE, false, nullptr},
    {MakeFourCC("CVID"), AV_CODEC_ID_CINEPAK, AV_PIX_FMT_RGB24, false, nullptr},
    {MakeFourCC("XVID"), AV_CODEC_ID_MPEG4, AV_PIX_FMT_YUV420P, false, nullptr},
    {MakeFourCC("FMP4"), AV_CODEC_ID_MPEG4, AV_PIX_FMT_YUV420P, false, nullptr},
    {MakeFourCC("MJPG"), AV_CODEC_ID_MJPEG, AV_PIX_FMT_YUVJ420P, false, nullptr},
    // Only libx264 takes the preset and tuning below; a hardware encoder
    // registered for H.264 must not be picked instead.
    {MakeFourCC("H264"), AV_CODEC_ID_H264, AV_PIX_FMT_YUV420P, false, "libx264"},
    {MakeFourCC("ZMBV"), AV_CODEC_ID_ZMBV, AV_PIX_FMT_BGR0, false, nullptr},
    {MakeFourCC("ULRG"), AV_CODEC_ID_UTVIDEO, AV_PIX_FMT_GBRP, false, nullptr},
    {MakeFourCC("DIB "), AV_CODEC_ID_RAWVIDEO, AV_PIX_FMT_BGR24, true, nullptr},
};

} // namespace

const VideoCompressor* FindVideoCompressor(std::uint32_t fourcc) {
    const std::uint32_t upper = UpperFourCC(fourcc);
    for (const auto& c : kCompressors)
        if (c.fourcc == upper)
            return &c;
    return nullptr;
}

const AVCodec* FindEncoderFor(const VideoCompressor& compressor) {
    if (compressor.encoder)
        return avcodec_find_encoder_by_name(compressor.encoder);
    return avcodec_find_encoder(AVCodecID(compressor.codecId));
}

bool CompressorAvailable(const VideoCompressor& compressor) {
    return compressor.uncompressed || FindEncoderFor(compressor) != nullptr;
}

std::uint32_t SuggestedCompressor() {
    const VideoCompressor* h264 = FindVideoCompressor(MakeFourCC("H264"));
    // The H264 row names libx264, so an FFmpeg with just some other H.264 encoder also ends up
    // with MSVC.
    return h264 && CompressorAvailable(*h264) ? h264->fourcc : kFourCC_MSVC;
}

std::vector<std::pair<std::string, std::string>> DefaultEncoderOptions(const VideoCompressor& c) {
    if (c.codecId == AV_CODEC_ID_H264)
        return {{"preset", "ultrafast"}, {"tune", "zerolatency"}};
    return {};
}

void ApplyCompressionOptions(AVCodecContext* ctx, int quality, int keyFramesEvery) {
    if (keyFramesEvery > 0) {
        ctx->gop_size = keyFramesEvery;
        ctx->keyint_min = keyFramesEvery; // Video 1 takes its interval from here
    }
    if (ctx->codec_id == AV_CODEC_ID_MPEG4 || ctx->codec_id == AV_CODEC_ID_MJPEG) {
        // 10000 is the best picture (quantiser 2), 0 the coarsest (31).
        const int q = 31 - (std::clamp(quality, 0, 10000) * 29 + 5000) / 10000;
        // The 5000 in the sum rounds to the nearest step: quality 7000 gives 208000 / 10000 = 20,
        // so quantiser 11. The flag asks for a constant quantiser, which FFmpeg expects in lambda
        // units.
        ctx->flags |= AV_CODEC_FLAG_QSCALE;
        ctx->global_quality = q * FF_QP2LAMBDA;
    }
    if (ctx->codec_id == AV_CODEC_ID_H264 && ctx->priv_data) {
        // 10000 gives CRF 18 (near transparent), 7000 about x264's own 23.
        const double crf = 35.0 - std::clamp(quality, 0, 10000) * 17.0 / 10000.0;
        av_opt_set_double(ctx->priv_data, "crf", crf, 0);
    }
}

IgnoredSettings SettingsIgnoredBy(const VideoCompressor& compressor) {
    IgnoredSettings ignored;
    switch (compressor.codecId) {
    case AV_CODEC_ID_MPEG4:
    case AV_CODEC_ID_H264:
        break;
    case AV_CODEC_ID_ZMBV:
        ignored.quality = true; // lossless; its key-frame interval is ours
        break;
    case AV_CODEC_ID_MJPEG:
        ignored.keyFrames = true; // every frame is a picture of its own
        break;
    case AV_CODEC_ID_MSVIDEO1:
    case AV_CODEC_ID_CINEPAK:
        ignored.quality = true; // FFmpeg's encoders have no quality control
        break;
    default:
        ignored.quality = ignored.keyFrames = true;
        break;
    }
    return ignored;
}

std::vector<std::pair<std::string, std::string>>
EncoderOptionsFromState(const std::vector<std::uint8_t>& state) {
    std::vector<std::pair<std::string, std::string>> out;
    std::string text(state.begin(), state.end());
    // Padding zeros at the end are dropped; one inside the text fails the printable test below and
    // voids the state.
    while (!text.empty() && text.back() == '\0')
        text.pop_back();
    for (char c : text)
        if (std::uint8_t(c) < 0x20 || std::uint8_t(c) > 0x7E)
            return {};
    std::size_t start = 0;
    // The last piece has no ':' after it, so end becomes the size and start passes it, which ends
    // the loop. Empty pieces are skipped: "a=1::b=2" gives two pairs.
    while (start <= text.size()) {
        std::size_t end = text.find(':', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string pair = text.substr(start, end - start);
        start = end + 1;
        if (pair.empty())
            continue;
        const std::size_t eq = pair.find('=');
        // One malformed piece discards the pairs already read. Only the first '=' splits, so a
        // value may hold more of them.
        if (eq == std::string::npos || eq == 0)
            return {};
        out.emplace_back(pair.substr(0, eq), pair.substr(eq + 1));
    }
    return out;
}

bool CompressorAccepts(const VideoCompressor& compressor, int width, int height) {
    if (width <= 0 || height <= 0)
        return false;
    if (compressor.uncompressed)
        return true;
    const AVCodec* codec = FindEncoderFor(compressor);
    if (!codec)
        return false;
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    if (!ctx)
        return false;
    ctx->width = width;
    ctx->height = height;
    ctx->pix_fmt = AVPixelFormat(compressor.pixelFormat);
    ctx->time_base = AVRational{1, 25};
    ctx->strict_std_compliance = FF_COMPLIANCE_UNOFFICIAL;
    ctx->thread_count = 1; // a trial: no threads to start and stop
    AVDictionary* dict = nullptr;
    for (const auto& [name, value] : DefaultEncoderOptions(compressor))
        av_dict_set(&dict, name.c_str(), value.c_str(), 0);
    const bool ok = avcodec_open2(ctx, codec, &dict) == 0;
    // Options the encoder did not take stay in the dictionary, so it is freed whatever the result.
    av_dict_free(&dict);
    avcodec_free_context(&ctx);
    return ok;
}

int AlignDimension(int dimension, int a, int limit) {
    if (dimension % a == 0)
        return dimension;
    // 1366 with a = 4 goes up to 1368, or down to 1364 when limit is 1366. A dimension below a can
    // come down to 0, a size CompressorAccepts refuses.
    const int up = (dimension / a + 1) * a;
    return up > limit ? (dimension / a) * a : up;
}

std::vector<QSize> AlignmentCandidates(int width, int height, int mirrorWidth, int mirrorHeight) {
    std::vector<QSize> out;
    // Sizes may repeat: 640 x 480 is already a multiple of 8 and comes out three times.
    for (int a : {2, 4, 8})
        out.emplace_back(AlignDimension(width, a, mirrorWidth),
                         AlignDimension(height, a, mirrorHeight));
    return out;
}

bool IsBannedCompressor(std::uint32_t fourcc) {
    const std::uint32_t upper = UpperFourCC(fourcc);
    return upper == MakeFourCC("DIVX") || upper == MakeFourCC("IV50");
}
