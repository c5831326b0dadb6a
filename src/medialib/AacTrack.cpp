/*
 * Turns interleaved PCM into AAC packets for one stream of a muxer. Open sets up the encoder,
 * converter and fifo before the muxer's header is written. Write then converts samples and queues
 * them, EncodeFrames takes them out in encoder-sized frames, and Drain hands the packets to the
 * caller's writer. Finish pads and flushes the tail once, after which Write refuses data until the
 * next Open. One frame and one packet are reused throughout, so calls must not overlap.
 */
#include "medialib/AacTrack.h"

#include "medialib/EncoderDrain.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>

CAacTrack::~CAacTrack() {
    Close();
}

// The free calls accept null and clear their pointers, so this works on a half-opened track and
// may run twice. The stream is only forgotten, since fmt frees it.
void CAacTrack::Close() {
    avcodec_free_context(&m_enc);
    swr_free(&m_swr);
    if (m_fifo) {
        av_audio_fifo_free(m_fifo);
        m_fifo = nullptr;
    }
    av_frame_free(&m_frame);
    av_packet_free(&m_pkt);
    m_stream = nullptr;
}

// A failure part way leaves what was already made in the members, for the next Close, Open or the
// destructor to free.
int CAacTrack::Open(AVFormatContext* fmt, const WaveFormatEx& pcm) {
    Close();
    m_bFinished = false;
    m_nextPts = 0;
    if (pcm.nChannels < 1 || pcm.nSamplesPerSec == 0 ||
        (pcm.wBitsPerSample != 8 && pcm.wBitsPerSample != 16))
        return AVERROR(EINVAL);
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec)
        return AVERROR_ENCODER_NOT_FOUND;
    m_enc = avcodec_alloc_context3(codec);
    m_stream = avformat_new_stream(fmt, nullptr);
    m_frame = av_frame_alloc();
    m_pkt = av_packet_alloc();
    if (!m_enc || !m_stream || !m_frame || !m_pkt)
        return AVERROR(ENOMEM);
    const int rate = int(pcm.nSamplesPerSec);
    av_channel_layout_default(&m_enc->ch_layout, pcm.nChannels);
    m_enc->sample_rate = rate;
    m_enc->sample_fmt = AV_SAMPLE_FMT_FLTP;
    // 64 kbit/s per channel, capped at two: mono gets 64000, stereo 128000, and six channels still
    // 128000.
    m_enc->bit_rate = 64000 * std::min<int>(pcm.nChannels, 2);
    m_enc->time_base = AVRational{1, rate};
    // Has to be set before avcodec_open2: the encoder then puts its configuration into extradata,
    // which the parameter copy below passes to the stream.
    if (fmt->oformat->flags & AVFMT_GLOBALHEADER)
        m_enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int err = avcodec_open2(m_enc, codec, nullptr);
    if (err < 0)
        return err;
    err = avcodec_parameters_from_context(m_stream->codecpar, m_enc);
    if (err < 0)
        return err;
    m_stream->time_base = m_enc->time_base;

    const AVSampleFormat in = pcm.wBitsPerSample == 8 ? AV_SAMPLE_FMT_U8 : AV_SAMPLE_FMT_S16;
    err = swr_alloc_set_opts2(&m_swr, &m_enc->ch_layout, m_enc->sample_fmt, rate, &m_enc->ch_layout,
                              in, rate, 0, nullptr);
    if (err < 0)
        return err;
    err = swr_init(m_swr);
    if (err < 0)
        return err;
    // Starts with room for four frames; av_audio_fifo_write grows it when one Write brings more.
    m_fifo = av_audio_fifo_alloc(m_enc->sample_fmt, pcm.nChannels, m_enc->frame_size * 4);
    if (!m_fifo)
        return AVERROR(ENOMEM);
    m_nBlockAlign = pcm.nChannels * pcm.wBitsPerSample / 8;
    m_frame->format = m_enc->sample_fmt;
    m_frame->nb_samples = m_enc->frame_size;
    m_frame->sample_rate = rate;
    err = av_channel_layout_copy(&m_frame->ch_layout, &m_enc->ch_layout);
    if (err < 0)
        return err;
    // The buffer's size comes from the format, sample count and layout set above.
    return av_frame_get_buffer(m_frame, 0);
}

int CAacTrack::Write(const std::uint8_t* data, std::size_t bytes, const PacketWriter& write) {
    if (!m_enc || m_bFinished)
        return AVERROR(EINVAL);
    // Bytes short of a whole sample frame are dropped: with 16-bit stereo (4 bytes), 4098 bytes
    // give 1024 samples and the last 2 are ignored.
    const int samples = int(bytes / std::size_t(m_nBlockAlign));
    if (samples <= 0)
        return 0;
    // Same rate in and out: the converter hands back as many samples.
    std::uint8_t** out = nullptr;
    int err = av_samples_alloc_array_and_samples(&out, nullptr, m_enc->ch_layout.nb_channels,
                                                 samples, m_enc->sample_fmt, 0);
    if (err < 0)
        return err;
    const std::uint8_t* in[] = {data};
    const int converted = swr_convert(m_swr, out, samples, in, samples);
    err = converted < 0 ? converted
                        : av_audio_fifo_write(m_fifo, reinterpret_cast<void**>(out), converted);
    // All planes share the one allocation at out[0]; the pointer array is a second one.
    av_freep(&out[0]);
    av_freep(&out);
    if (err < 0)
        return err;
    return EncodeFrames(false, write);
}

// With 2500 samples queued and a frame of 1024, two frames go out and 452 samples wait for the
// next Write; with all set, they go out too, followed by 572 samples of silence.
int CAacTrack::EncodeFrames(bool all, const PacketWriter& write) {
    const int frameSize = m_enc->frame_size;
    while (av_audio_fifo_size(m_fifo) >= frameSize || (all && av_audio_fifo_size(m_fifo) > 0)) {
        // The encoder may still hold a reference to the previous frame's data, which must not be
        // overwritten.
        int err = av_frame_make_writable(m_frame);
        if (err < 0)
            return err;
        const int got =
            av_audio_fifo_read(m_fifo, reinterpret_cast<void**>(m_frame->data), frameSize);
        if (got < 0)
            return got;
        if (got < frameSize) // the last one: silence after the end
            av_samples_set_silence(m_frame->data, got, frameSize - got,
                                   m_enc->ch_layout.nb_channels, m_enc->sample_fmt);
        m_frame->pts = m_nextPts;
        // Counts real samples only, not the padding.
        m_nextPts += got;
        err = avcodec_send_frame(m_enc, m_frame);
        if (err < 0)
            return err;
        err = Drain(write);
        if (err < 0)
            return err;
    }
    return 0;
}

int CAacTrack::Drain(const PacketWriter& write) {
    return DrainEncoder(m_enc, m_pkt, [&](AVPacket* pkt) {
        pkt->stream_index = m_stream->index;
        // The muxer may have changed the stream's time base in its header.
        av_packet_rescale_ts(pkt, m_enc->time_base, m_stream->time_base);
        return write(pkt);
    });
}

int CAacTrack::Finish(const PacketWriter& write) {
    if (!m_enc || m_bFinished)
        return 0;
    // Set before the work, so a repeated Finish does nothing even when this one fails.
    m_bFinished = true;
    int err = EncodeFrames(true, write);
    if (err < 0)
        return err;
    // A null frame tells the encoder that no more input follows, so it releases the packets it
    // held back.
    err = avcodec_send_frame(m_enc, nullptr);
    if (err < 0)
        return err;
    return Drain(write);
}
