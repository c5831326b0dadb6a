#include "medialib/CAviWriter.h"

#include "medialib/DiskFile.h"
#include "medialib/EncoderDrain.h"
#include "medialib/FrameConverter.h"
#include "medialib/FrameMemory.h"
#include "medialib/MediaLog.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>

namespace {

// The lowest byte is the first letter: 0x44495658 is taken apart as 0x58, 0x56, 0x49, 0x44, which
// reads "XVID".
QString FourCCText(std::uint32_t fourcc) {
    QString text;
    for (int i = 0; i < 4; ++i)
        text += QLatin1Char(char(fourcc >> (8 * i)));
    return text;
}

QString AvText(int error) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return QString::fromLocal8Bit(text);
}

} // namespace

FrameSlot::~FrameSlot() {
    av_frame_free(&frame);
}

// Close's error code is lost here, so a caller that must know whether the file was finished calls
// Close itself first.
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
    m_nFrameThreads = 0;
    av_frame_free(&m_own.frame);
    m_own.raw.clear();
    av_packet_free(&m_pkt);
    av_packet_free(&m_heldPicture);
    m_from24.Close();
    m_from32.Close();
    m_sound.Close();
    m_stream = nullptr;
    m_bHeaderWritten = false;
    m_bMp4 = m_bSound = false;
}

void CAviWriter::UseMp4(const WaveFormatEx* sound) {
    m_bMp4 = true;
    m_bSound = sound != nullptr;
    if (sound)
        m_SoundFormat = *sound;
}

int CAviWriter::OpenEncoder(const VideoCompressor& compressor, int framesPerSecond, int quality,
                            int keyFramesEvery, const std::vector<std::uint8_t>& encoderState) {
    const AVCodec* codec = FindEncoderFor(compressor);
    if (!codec)
        return AVERROR_ENCODER_NOT_FOUND;
    const auto defaults = DefaultEncoderOptions(compressor);
    const auto options = EncoderOptionsFromState(encoderState);
    // With the stored options first; an encoder that refuses them still records.
    for (int attempt = options.empty() ? 1 : 0; attempt < 2; ++attempt) {
        avcodec_free_context(&m_enc);
        m_nFrameThreads = 0;
        m_enc = avcodec_alloc_context3(codec);
        if (!m_enc)
            return AVERROR(ENOMEM);
        m_enc->width = m_nWidth;
        m_enc->height = m_nHeight;
        m_enc->pix_fmt = AVPixelFormat(compressor.pixelFormat);
        m_enc->time_base = AVRational{1, framesPerSecond};
        m_enc->framerate = AVRational{framesPerSecond, 1};
        m_enc->max_b_frames = 0; // frames leave the encoder in the order they came
        m_enc->strict_std_compliance = FF_COMPLIANCE_UNOFFICIAL;
        const PictureThreads threads = ThreadsForPicture(m_nWidth, m_nHeight, UsableCores());
        if (compressor.codecId == AV_CODEC_ID_H264 && threads.frameEncoder > 0) {
            // Whole pictures on each of x264's threads rather than the slices
            // its no-delay tuning picks: about 5 % less CPU a 4K picture, and
            // a thread the system holds back delays one picture, not each one.
            // Pictures leave a few later; up to full HD they keep their slices
            // and leave at once.
            m_enc->thread_type = FF_THREAD_FRAME;
            m_enc->thread_count = threads.frameEncoder;
            m_nFrameThreads = threads.frameEncoder;
        } else if (codec->capabilities & (AV_CODEC_CAP_SLICE_THREADS | AV_CODEC_CAP_FRAME_THREADS |
                                          AV_CODEC_CAP_OTHER_THREADS)) {
            m_enc->thread_count = threads.encoder;
        }
        ApplyCompressionOptions(m_enc, quality, keyFramesEvery);
        if (m_fmt->oformat->flags & AVFMT_GLOBALHEADER)
            m_enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        AVDictionary* dict = nullptr;
        for (const auto& [name, value] : defaults)
            av_dict_set(&dict, name.c_str(), value.c_str(), 0);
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
    // Close forgets the container chosen for this file.
    const bool mp4 = m_bMp4, sound = m_bSound;
    Close();
    m_bMp4 = mp4;
    m_bSound = sound;
    m_soundError = 0;
    // Every failure says once what failed, with what and whose fault it is.
    auto fail = [&](const QString& what, int err) {
        qCWarning(lcRecorder).noquote().nospace() << what << " for " << file << ": " << AvText(err);
        Free();
        return err;
    };
    if (framesPerSecond <= 0 || width <= 0 || height <= 0)
        return fail(QStringLiteral("bug: a recording of %1 x %2 at %3 fps")
                        .arg(width)
                        .arg(height)
                        .arg(framesPerSecond),
                    AVERROR(EINVAL));
    m_nWidth = width;
    m_nHeight = height;
    const QByteArray path = file.toLocal8Bit();
    int err =
        avformat_alloc_output_context2(&m_fmt, nullptr, m_bMp4 ? "mp4" : "avi", path.constData());
    if (err < 0)
        return fail(QStringLiteral("FFmpeg refused the %1 muxer")
                        .arg(QLatin1String(m_bMp4 ? "MP4" : "AVI")),
                    err);
    m_stream = avformat_new_stream(m_fmt, nullptr);
    m_pkt = av_packet_alloc();
    if (!m_stream || !m_pkt)
        return fail(QStringLiteral("the system refused memory for the AVI stream"),
                    AVERROR(ENOMEM));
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
        err = OpenEncoder(compressor, framesPerSecond, quality, keyFramesEvery, encoderState);
        if (err < 0)
            return fail(QStringLiteral("the %1 encoder refused %2 x %3 at %4 fps")
                            .arg(FourCCText(compressor.fourcc))
                            .arg(width)
                            .arg(height)
                            .arg(framesPerSecond),
                        err);
        err = avcodec_parameters_from_context(par, m_enc);
        if (err < 0)
            return fail(QStringLiteral("FFmpeg refused the encoder's stream parameters"), err);
        // The file names the chosen code ("XVID", "MSVC") where AVI knows it
        // for this encoder.
        if (av_codec_get_id(m_fmt->oformat->codec_tag, compressor.fourcc) ==
            AVCodecID(compressor.codecId))
            par->codec_tag = compressor.fourcc;
        const int threads = ThreadsForPicture(width, height, UsableCores()).conversion;
        const AVPixelFormat to = m_enc->pix_fmt;
        if (!m_from24.Open(width, height, AV_PIX_FMT_BGR24, to, threads) ||
            !m_from32.Open(width, height, AV_PIX_FMT_BGR0, to, threads))
            return fail(QStringLiteral("swscale refused a converter to %1 at %2 x %3")
                            .arg(QLatin1String(av_get_pix_fmt_name(m_enc->pix_fmt)))
                            .arg(width)
                            .arg(height),
                        AVERROR(ENOMEM));
    }
    if (m_bSound) {
        err = m_sound.Open(m_fmt, m_SoundFormat);
        if (err < 0)
            return fail(QStringLiteral("the AAC encoder refused %1 Hz, %2 channels")
                            .arg(m_SoundFormat.nSamplesPerSec)
                            .arg(m_SoundFormat.nChannels),
                        err);
    }
    // Every frame goes to the file at once, so a killed program leaves a
    // readable recording behind.
    m_fmt->flush_packets = 1;
    AVDictionary* muxerOptions = nullptr;
    if (m_bMp4) {
        // The index goes before the first fragment and each fragment of a
        // second carries its own, so the file plays up to the last fragment
        // that reached the disk. The index waits for that first fragment so
        // it can hold the edit list that skips the AAC priming (the sound
        // keeps its place beside the pictures). Cut by time, not at key
        // frames: a short key-frame interval must not make a fragment of
        // every frame.
        av_dict_set(&muxerOptions, "movflags", "empty_moov+delay_moov+default_base_moof", 0);
        av_dict_set(&muxerOptions, "frag_duration", "1000000", 0);
    }
    m_fmt->pb = velora::OpenAvioOutput(file, &err);
    if (err < 0) {
        Free(); // the file layer has said why
        return err;
    }
    err = avformat_write_header(m_fmt, &muxerOptions);
    av_dict_free(&muxerOptions);
    if (err >= 0)
        err = velora::FlushAvioOutput(m_fmt->pb);
    if (err < 0) {
        // A failed write was told by the file layer; anything else is the muxer's.
        if (velora::FlushAvioOutput(m_fmt->pb) == 0)
            return fail(QStringLiteral("the muxer refused the header"), err);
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
    if (!m_bMp4)
        return Mux(pkt);
    // A fragment that the sound closes ends the picture track with its last
    // picture's own length: a picture of a still screen is written only
    // once the next one tells how long it stood.
    int err = 0;
    if (m_heldPicture && m_heldPicture->buf) {
        m_heldPicture->duration = std::max<std::int64_t>(1, pkt->dts - m_heldPicture->dts);
        err = Mux(m_heldPicture);
        av_packet_unref(m_heldPicture);
    }
    if (!m_heldPicture && !(m_heldPicture = av_packet_alloc()))
        return AVERROR(ENOMEM);
    av_packet_move_ref(m_heldPicture, pkt);
    return err;
}

int CAviWriter::WriteHeldPicture() {
    if (!m_heldPicture || !m_heldPicture->buf)
        return 0;
    // The last picture stands for one slot.
    m_heldPicture->duration = m_enc ? av_rescale_q(1, m_enc->time_base, m_stream->time_base) : 1;
    const int err = Mux(m_heldPicture);
    av_packet_unref(m_heldPicture);
    return err;
}

int CAviWriter::Mux(AVPacket* pkt) {
    std::lock_guard lock(m_muxLock);
    // Straight to the muxer, no interleaving queue: a still screen must not
    // hold the sound back. The MP4 muxer orders each fragment's tracks itself.
    const int err = av_write_frame(m_fmt, pkt);
    // The muxer does not always pass a failed write on; ask the file.
    return err < 0 ? err : velora::FlushAvioOutput(m_fmt->pb);
}

void CAviWriter::WriteSound(const std::uint8_t* data, std::size_t bytes) {
    if (!m_bHeaderWritten || !m_sound.IsOpen() || m_soundError.load() != 0)
        return;
    const int err = m_sound.Write(data, bytes, [this](AVPacket* pkt) { return Mux(pkt); });
    if (err < 0) {
        qCWarning(lcRecorder).noquote().nospace() << "writing the sound: " << AvText(err);
        int none = 0;
        m_soundError.compare_exchange_strong(none, err);
    }
}

int CAviWriter::Drain() {
    return DrainEncoder(m_enc, m_pkt, [this](AVPacket* pkt) { return WritePacket(pkt); });
}

// Sizes the slot for the open recording, dropping what it held. Uncompressed, a picture 5 pixels
// wide and 4 high has rows of 15 bytes padded to 16, so raw gets 64 bytes. If getting the buffer
// fails, frame is null again and the Fill methods and WriteSlot refuse the slot.
int CAviWriter::AllocSlot(FrameSlot& slot) const {
    av_frame_free(&slot.frame);
    slot.raw.clear();
    if (!m_bHeaderWritten)
        return AVERROR(EINVAL);
    if (!m_enc) {
        slot.raw.resize(std::size_t(DibRowSize(m_nWidth)) * std::size_t(m_nHeight));
        return 0;
    }
    slot.frame = av_frame_alloc();
    if (!slot.frame)
        return AVERROR(ENOMEM);
    slot.frame->format = m_enc->pix_fmt;
    slot.frame->width = m_nWidth;
    slot.frame->height = m_nHeight;
    const int err = av_frame_get_buffer(slot.frame, 0);
    if (err < 0)
        av_frame_free(&slot.frame);
    return err;
}

namespace {

// A frame the encoder still holds (threaded encoders keep references) gets
// a fresh buffer rather than being written under it; no copy of the old one.
int Writable(AVFrame* frame) {
    if (av_frame_is_writable(frame))
        return 0;
    // av_frame_unref resets these fields, and av_frame_get_buffer needs them to size the new
    // buffer.
    const int format = frame->format, width = frame->width, height = frame->height;
    av_frame_unref(frame);
    frame->format = format;
    frame->width = width;
    frame->height = height;
    return av_frame_get_buffer(frame, 0);
}

} // namespace

int CAviWriter::FillFromDib(FrameSlot& slot, const std::uint8_t* dibPixels) {
    if (!m_bHeaderWritten || !dibPixels)
        return AVERROR(EINVAL);
    const int rowSize = DibRowSize(m_nWidth);
    if (!m_enc) {
        if (slot.raw.size() != std::size_t(rowSize) * std::size_t(m_nHeight))
            return AVERROR(EINVAL);
        memcpy(slot.raw.data(), dibPixels, slot.raw.size());
        return 0;
    }
    if (!slot.frame)
        return AVERROR(EINVAL);
    if (const int err = Writable(slot.frame); err < 0)
        return err;
    // The DIB is bottom-up: start at its last row and step backwards.
    return m_from24.Convert(dibPixels + std::size_t(rowSize) * (m_nHeight - 1), -rowSize,
                            slot.frame);
}

int CAviWriter::FillFromTopDown(FrameSlot& slot, const std::uint8_t* pixels, int stride,
                                int bytesPerPixel) {
    if (!m_bHeaderWritten || !pixels || (bytesPerPixel != 3 && bytesPerPixel != 4) ||
        stride < m_nWidth * bytesPerPixel)
        return AVERROR(EINVAL);
    if (!m_enc) {
        // The file's rows are bottom-up 24-bit ones.
        const std::size_t rowSize = std::size_t(DibRowSize(m_nWidth));
        if (slot.raw.size() != rowSize * std::size_t(m_nHeight))
            return AVERROR(EINVAL);
        for (int r = 0; r < m_nHeight; ++r) {
            const std::uint8_t* s = pixels + std::size_t(m_nHeight - 1 - r) * std::size_t(stride);
            std::uint8_t* d = slot.raw.data() + std::size_t(r) * rowSize;
            if (bytesPerPixel == 3) {
                memcpy(d, s, std::size_t(m_nWidth) * 3);
                continue;
            }
            for (int x = 0; x < m_nWidth; ++x, s += 4, d += 3) {
                d[0] = s[0];
                d[1] = s[1];
                d[2] = s[2];
            }
        }
        return 0;
    }
    if (!slot.frame)
        return AVERROR(EINVAL);
    if (const int err = Writable(slot.frame); err < 0)
        return err;
    return (bytesPerPixel == 4 ? m_from32 : m_from24).Convert(pixels, stride, slot.frame);
}

// Takes a filled slot with n set. Indexes have to rise from call to call, since they become the
// timestamps.
int CAviWriter::WriteSlot(const FrameSlot& slot) {
    if (!m_bHeaderWritten)
        return AVERROR(EINVAL);
    if (!m_enc) {
        if (slot.raw.empty())
            return AVERROR(EINVAL);
        // The packet gets its own copy of the rows, so the slot can be refilled as soon as this
        // returns.
        int err = av_new_packet(m_pkt, int(slot.raw.size()));
        if (err < 0)
            return err;
        memcpy(m_pkt->data, slot.raw.data(), slot.raw.size());
        m_pkt->pts = m_pkt->dts = slot.n;
        // Each raw picture stands alone, so a player can start at any of them.
        m_pkt->flags |= AV_PKT_FLAG_KEY;
        err = WritePacket(m_pkt);
        av_packet_unref(m_pkt);
        return err;
    }
    if (!slot.frame)
        return AVERROR(EINVAL);
    slot.frame->pts = slot.n;
    // Fixed-quantiser encoders take their quality from each frame.
    slot.frame->quality = m_enc->global_quality;
    // The encoder keeps its own reference when it holds frames back; the
    // slot's buffer is then copied, never reused under it.
    int err = avcodec_send_frame(m_enc, slot.frame);
    if (err < 0)
        return err;
    // Emptying the encoder after each frame also keeps the next avcodec_send_frame from being
    // turned away with EAGAIN over unread packets.
    return Drain();
}

// The slot is allocated on the first call after Open and then reused, until Free empties it.
int CAviWriter::WriteFrame(std::int64_t n, const std::uint8_t* dibPixels) {
    if (!m_bHeaderWritten || !dibPixels)
        return AVERROR(EINVAL);
    if (!m_own.frame && m_own.raw.empty()) {
        const int err = AllocSlot(m_own);
        if (err < 0)
            return err;
    }
    int err = FillFromDib(m_own, dibPixels);
    if (err < 0)
        return err;
    m_own.n = n;
    return WriteSlot(m_own);
}

int CAviWriter::Close() {
    int err = 0;
    if (m_bHeaderWritten) {
        if (m_enc && avcodec_send_frame(m_enc, nullptr) >= 0)
            err = Drain();
        const int held = WriteHeldPicture();
        if (err == 0)
            err = held;
        // The sound's writer has stopped by now.
        if (m_sound.IsOpen()) {
            const int sound = m_sound.Finish([this](AVPacket* pkt) { return Mux(pkt); });
            if (err == 0)
                err = sound;
        }
        // The fragmented MP4 muxer returns the size of its closing index.
        const int trailer = std::min(av_write_trailer(m_fmt), 0);
        if (err == 0)
            err = trailer;
        const int closed = velora::CloseAvioOutput(&m_fmt->pb);
        if (err == 0)
            err = closed;
    }
    Free();
    return err;
}
