#include "medialib/VideoCompressor.h"

#include "medialib/CaptureSettings.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>
#include <cctype>

namespace {

std::uint32_t UpperFourCC(std::uint32_t fourcc) {
    std::uint32_t out = 0;
    for (int i = 0; i < 4; ++i) {
        const auto c = std::uint8_t(fourcc >> (8 * i));
        out |= std::uint32_t(std::toupper(c)) << (8 * i);
    }
    return out;
}

const VideoCompressor kCompressors[] = {
    {MakeFourCC("MSVC"), AV_CODEC_ID_MSVIDEO1, AV_PIX_FMT_RGB555LE, false},
    {MakeFourCC("CRAM"), AV_CODEC_ID_MSVIDEO1, AV_PIX_FMT_RGB555LE, false},
    {MakeFourCC("CVID"), AV_CODEC_ID_CINEPAK, AV_PIX_FMT_RGB24, false},
    {MakeFourCC("XVID"), AV_CODEC_ID_MPEG4, AV_PIX_FMT_YUV420P, false},
    {MakeFourCC("FMP4"), AV_CODEC_ID_MPEG4, AV_PIX_FMT_YUV420P, false},
    {MakeFourCC("MJPG"), AV_CODEC_ID_MJPEG, AV_PIX_FMT_YUVJ420P, false},
    {MakeFourCC("DIB "), AV_CODEC_ID_RAWVIDEO, AV_PIX_FMT_BGR24, true},
};

} // namespace

const VideoCompressor* FindVideoCompressor(std::uint32_t fourcc) {
    const std::uint32_t upper = UpperFourCC(fourcc);
    for (const auto& c : kCompressors)
        if (c.fourcc == upper)
            return &c;
    return nullptr;
}

void ApplyCompressionOptions(AVCodecContext* ctx, int quality, int keyFramesEvery) {
    if (keyFramesEvery > 0) {
        ctx->gop_size = keyFramesEvery;
        ctx->keyint_min = keyFramesEvery; // Video 1 takes its interval from here
    }
    if (ctx->codec_id == AV_CODEC_ID_MPEG4 || ctx->codec_id == AV_CODEC_ID_MJPEG) {
        // 10000 is the best picture (quantiser 2), 0 the coarsest (31).
        const int q = 31 - (std::clamp(quality, 0, 10000) * 29 + 5000) / 10000;
        ctx->flags |= AV_CODEC_FLAG_QSCALE;
        ctx->global_quality = q * FF_QP2LAMBDA;
    }
}

IgnoredSettings SettingsIgnoredBy(const VideoCompressor& compressor) {
    IgnoredSettings ignored;
    switch (compressor.codecId) {
    case AV_CODEC_ID_MPEG4:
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
    while (!text.empty() && text.back() == '\0')
        text.pop_back();
    for (char c : text)
        if (std::uint8_t(c) < 0x20 || std::uint8_t(c) > 0x7E)
            return {};
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(':', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string pair = text.substr(start, end - start);
        start = end + 1;
        if (pair.empty())
            continue;
        const std::size_t eq = pair.find('=');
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
    const AVCodec* codec = avcodec_find_encoder(AVCodecID(compressor.codecId));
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
    const bool ok = avcodec_open2(ctx, codec, nullptr) == 0;
    avcodec_free_context(&ctx);
    return ok;
}

int AlignDimension(int dimension, int a, int limit) {
    if (dimension % a == 0)
        return dimension;
    const int up = (dimension / a + 1) * a;
    return up > limit ? (dimension / a) * a : up;
}

std::vector<QSize> AlignmentCandidates(int width, int height, int mirrorWidth, int mirrorHeight) {
    std::vector<QSize> out;
    for (int a : {2, 4, 8})
        out.emplace_back(AlignDimension(width, a, mirrorWidth),
                         AlignDimension(height, a, mirrorHeight));
    return out;
}

bool IsBannedCompressor(std::uint32_t fourcc) {
    const std::uint32_t upper = UpperFourCC(fourcc);
    return upper == MakeFourCC("DIVX") || upper == MakeFourCC("IV50");
}
