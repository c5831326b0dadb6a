#include "medialib/FrameConverter.h"

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <sched.h>

namespace {

void KeepCallersRows(void*, std::uint8_t*) {}

} // namespace

FrameConverter::~FrameConverter() {
    Close();
}

void FrameConverter::Close() {
    sws_freeContext(m_sws);
    m_sws = nullptr;
    av_frame_free(&m_source);
}

bool FrameConverter::Open(int width, int height, AVPixelFormat from, AVPixelFormat to,
                          int threads) {
    Close();
    const AVPixFmtDescriptor* out = av_pix_fmt_desc_get(to);
    const bool rgbTarget = out && (out->flags & AV_PIX_FMT_FLAG_RGB);
    // Same size in and out, so the flag only picks the chroma filter;
    // bicubic is what ffmpeg itself uses and keeps luma exact. Full chroma
    // input: swscale's default first averages pixel pairs in a scalar loop
    // that took over a third of a 4K conversion, and the bicubic filter then
    // sees every pixel itself.
    const int flags = rgbTarget ? SWS_POINT : SWS_BICUBIC | SWS_FULL_CHR_H_INP;
    m_sws = sws_alloc_context();
    m_source = av_frame_alloc();
    if (!m_sws || !m_source) {
        Close();
        return false;
    }
    m_nThreads = std::max(1, threads);
    av_opt_set_int(m_sws, "srcw", width, 0);
    av_opt_set_int(m_sws, "srch", height, 0);
    av_opt_set_int(m_sws, "src_format", from, 0);
    av_opt_set_int(m_sws, "dstw", width, 0);
    av_opt_set_int(m_sws, "dsth", height, 0);
    av_opt_set_int(m_sws, "dst_format", to, 0);
    av_opt_set_int(m_sws, "sws_flags", flags, 0);
    av_opt_set_int(m_sws, "threads", m_nThreads, 0);
    if (sws_init_context(m_sws, nullptr, nullptr) < 0) {
        Close();
        return false;
    }
    m_nWidth = width;
    m_nHeight = height;
    m_from = from;
    return true;
}

int FrameConverter::Convert(const std::uint8_t* pixels, int stride, AVFrame* to) {
    if (!m_sws || !pixels || !to)
        return AVERROR(EINVAL);
    if (m_nThreads == 1) {
        const std::uint8_t* src[1] = {pixels};
        const int srcStride[1] = {stride};
        sws_scale(m_sws, src, srcStride, 0, m_nHeight, to->data, to->linesize);
        return 0;
    }
    // Slice threads run only through the frame interface; the source frame
    // borrows the caller's rows through a buffer that frees nothing.
    av_frame_unref(m_source);
    m_source->format = m_from;
    m_source->width = m_nWidth;
    m_source->height = m_nHeight;
    const std::uint8_t* lowest =
        stride < 0 ? pixels + std::ptrdiff_t(stride) * (m_nHeight - 1) : pixels;
    const std::size_t span = std::size_t(stride < 0 ? -stride : stride) * std::size_t(m_nHeight);
    m_source->buf[0] = av_buffer_create(const_cast<std::uint8_t*>(lowest), span, KeepCallersRows,
                                        nullptr, AV_BUFFER_FLAG_READONLY);
    if (!m_source->buf[0])
        return AVERROR(ENOMEM);
    m_source->data[0] = const_cast<std::uint8_t*>(pixels);
    m_source->linesize[0] = stride;
    const int err = sws_scale_frame(m_sws, to, m_source);
    av_frame_unref(m_source);
    return err < 0 ? err : 0;
}

PictureThreads ThreadsForPicture(int width, int height, int cores) {
    constexpr double kFullHd = 1920.0 * 1080.0;
    const double screens = double(width) * double(height) / kFullHd;
    cores = std::max(1, cores);
    // A 1080p picture converts in a few milliseconds on one core; each
    // further full-HD worth of pixels gets a thread. A slicing encoder keeps
    // two threads up to 1080p (as ffmpeg is usually run) and two per full HD
    // beyond, as far as the machine has cores. Above full HD x264 gives each
    // thread whole pictures: a changing 4K one takes it about a tenth of a
    // second on one core, so one thread per full HD keeps up with 30 a second.
    const int conversion = std::clamp(int(screens + 0.999), 1, cores);
    const int encoder =
        std::clamp(int(2 * screens + 0.999), std::min(2, cores), std::min(cores, 8));
    const int frameEncoder =
        screens > 1.0 ? std::clamp(int(screens + 0.999), std::min(2, cores), std::min(cores, 8))
                      : 0;
    return {conversion, encoder, frameEncoder};
}

int UsableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return 1;
}
