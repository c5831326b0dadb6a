#include "medialib/CAviWriter.h"

#include "medialib/DiskFile.h"
#include "medialib/FrameMemory.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libswscale/swscale.h>
}

CAviWriter::~CAviWriter() {
    Close();
}

void CAviWriter::Free() {
    if (m_fmt) {
        velora::CloseAvioOutput(&m_fmt->pb);
        avformat_free_context(m_fmt);
        m_fmt = nullptr;
    }
    avcodec_free_context(&m_enc);
    av_frame_free(&m_frame);
    av_packet_free(&m_pkt);
    sws_freeContext(m_sws);
    m_sws = nullptr;
    m_stream = nullptr;
    m_bHeaderWritten = false;
}

int CAviWriter::OpenEncoder(const VideoCompressor& compressor, int framesPerSecond, int quality,
                            int keyFramesEvery, const std::vector<std::uint8_t>& encoderState) {
    const AVCodec* codec = avcodec_find_encoder(AVCodecID(compressor.codecId));
    if (!codec)
        return AVERROR_ENCODER_NOT_FOUND;
    const auto options = EncoderOptionsFromState(encoderState);
    // With the stored options first; an encoder that refuses them still records.
    for (int attempt = options.empty() ? 1 : 0; attempt < 2; ++attempt) {
        avcodec_free_context(&m_enc);
        m_enc = avcodec_alloc_context3(codec);
        if (!m_enc)
            return AVERROR(ENOMEM);
        m_enc->width = m_nWidth;
        m_enc->height = m_nHeight;
        m_enc->pix_fmt = AVPixelFormat(compressor.pixelFormat);
        m_enc->time_base = AVRational{1, framesPerSecond};
        m_enc->framerate = AVRational{framesPerSecond, 1};
        m_enc->max_b_frames = 0; // each frame leaves the encoder at once, in order
        m_enc->strict_std_compliance = FF_COMPLIANCE_UNOFFICIAL;
        ApplyCompressionOptions(m_enc, quality, keyFramesEvery);
        if (m_fmt->oformat->flags & AVFMT_GLOBALHEADER)
            m_enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        AVDictionary* dict = nullptr;
        if (attempt == 0)
            for (const auto& [name, value] : options)
                av_dict_set(&dict, name.c_str(), value.c_str(), 0);
        const int err = avcodec_open2(m_enc, codec, &dict);
        av_dict_free(&dict); // what is left there, the encoder did not know
        if (err >= 0 || attempt == 1)
            return err;
    }
    return AVERROR(EINVAL);
}

int CAviWriter::Open(const QString& file, const VideoCompressor& compressor, int framesPerSecond,
                     int width, int height, int quality, int keyFramesEvery,
                     const std::vector<std::uint8_t>& encoderState) {
    Close();
    if (framesPerSecond <= 0 || width <= 0 || height <= 0)
        return AVERROR(EINVAL);
    m_nWidth = width;
    m_nHeight = height;
    const QByteArray path = file.toLocal8Bit();
    int err = avformat_alloc_output_context2(&m_fmt, nullptr, "avi", path.constData());
    if (err < 0)
        return err;
    m_stream = avformat_new_stream(m_fmt, nullptr);
    m_pkt = av_packet_alloc();
    if (!m_stream || !m_pkt) {
        Free();
        return AVERROR(ENOMEM);
    }
    const AVRational timeBase{1, framesPerSecond};
    m_stream->time_base = timeBase;
    m_stream->avg_frame_rate = AVRational{framesPerSecond, 1};
    AVCodecParameters* par = m_stream->codecpar;
    if (compressor.uncompressed) {
        par->codec_type = AVMEDIA_TYPE_VIDEO;
        par->codec_id = AV_CODEC_ID_RAWVIDEO;
        par->format = AV_PIX_FMT_BGR24;
        par->width = width;
        par->height = height;
        par->bits_per_coded_sample = 24;
        par->codec_tag = 0; // BI_RGB: the DIB rows go in as they are
    } else {
        m_frame = av_frame_alloc();
        if (!m_frame) {
            Free();
            return AVERROR(ENOMEM);
        }
        err = OpenEncoder(compressor, framesPerSecond, quality, keyFramesEvery, encoderState);
        if (err >= 0)
            err = avcodec_parameters_from_context(par, m_enc);
        // The file names the chosen code ("XVID", "MSVC") where AVI knows it
        // for this encoder.
        if (err >= 0 && av_codec_get_id(m_fmt->oformat->codec_tag, compressor.fourcc) ==
                            AVCodecID(compressor.codecId))
            par->codec_tag = compressor.fourcc;
        if (err >= 0) {
            m_frame->format = m_enc->pix_fmt;
            m_frame->width = width;
            m_frame->height = height;
            err = av_frame_get_buffer(m_frame, 0);
        }
        if (err >= 0) {
            m_sws = sws_getContext(width, height, AV_PIX_FMT_BGR24, width, height, m_enc->pix_fmt,
                                   SWS_POINT, nullptr, nullptr, nullptr);
            if (!m_sws)
                err = AVERROR(ENOMEM);
        }
        if (err < 0) {
            Free();
            return err;
        }
    }
    // Every frame goes to the file at once, so a killed program leaves a
    // readable recording behind.
    m_fmt->flush_packets = 1;
    m_fmt->pb = velora::OpenAvioOutput(file, &err);
    if (err >= 0)
        err = avformat_write_header(m_fmt, nullptr);
    if (err >= 0)
        err = velora::FlushAvioOutput(m_fmt->pb);
    if (err < 0) {
        Free();
        return err;
    }
    m_bHeaderWritten = true;
    return 0;
}

int CAviWriter::WritePacket(AVPacket* pkt) {
    pkt->stream_index = m_stream->index;
    if (m_enc)
        av_packet_rescale_ts(pkt, m_enc->time_base, m_stream->time_base);
    const int err = av_write_frame(m_fmt, pkt);
    // The muxer does not always pass a failed write on; ask the file.
    return err < 0 ? err : velora::FlushAvioOutput(m_fmt->pb);
}

int CAviWriter::Drain() {
    for (;;) {
        int err = avcodec_receive_packet(m_enc, m_pkt);
        if (err == AVERROR(EAGAIN) || err == AVERROR_EOF)
            return 0;
        if (err < 0)
            return err;
        err = WritePacket(m_pkt);
        av_packet_unref(m_pkt);
        if (err < 0)
            return err;
    }
}

int CAviWriter::WriteFrame(std::int64_t n, const std::uint8_t* dibPixels) {
    if (!m_bHeaderWritten || !dibPixels)
        return AVERROR(EINVAL);
    const int rowSize = DibRowSize(m_nWidth);
    if (!m_enc) {
        const int size = rowSize * m_nHeight;
        int err = av_new_packet(m_pkt, size);
        if (err < 0)
            return err;
        memcpy(m_pkt->data, dibPixels, size_t(size));
        m_pkt->pts = m_pkt->dts = n;
        m_pkt->flags |= AV_PKT_FLAG_KEY;
        err = WritePacket(m_pkt);
        av_packet_unref(m_pkt);
        return err;
    }
    int err = av_frame_make_writable(m_frame);
    if (err < 0)
        return err;
    // The DIB is bottom-up: start at its last row and step backwards.
    const std::uint8_t* src[1] = {dibPixels + std::size_t(rowSize) * (m_nHeight - 1)};
    const int srcStride[1] = {-rowSize};
    sws_scale(m_sws, src, srcStride, 0, m_nHeight, m_frame->data, m_frame->linesize);
    m_frame->pts = n;
    // Fixed-quantiser encoders take their quality from each frame.
    m_frame->quality = m_enc->global_quality;
    err = avcodec_send_frame(m_enc, m_frame);
    if (err < 0)
        return err;
    return Drain();
}

int CAviWriter::Close() {
    int err = 0;
    if (m_bHeaderWritten) {
        if (m_enc && avcodec_send_frame(m_enc, nullptr) >= 0)
            err = Drain();
        const int trailer = av_write_trailer(m_fmt);
        if (err == 0)
            err = trailer;
        const int closed = velora::CloseAvioOutput(&m_fmt->pb);
        if (err == 0)
            err = closed;
    }
    Free();
    return err;
}
