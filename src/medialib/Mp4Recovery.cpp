/*
 * Rebuilds an interrupted recording as a complete MP4 by copying its audio and video packets
 * without decoding or re-encoding them. Remux maps the input streams to output streams, then
 * writes header, packets and trailer in that order. RemuxUnfinishedMp4 acts on the result: zero or
 * a negative error code removes the output, and an error is also logged.
 */
#include "medialib/Mp4Recovery.h"

#include "medialib/MediaLog.h"

#include <QFile>

extern "C" {
#include <libavformat/avformat.h>
}

#include <vector>

namespace {

// Releases everything on each early return from Remux. The output's pb is closed first because
// avformat_free_context does not close it.
struct Contexts {
    AVFormatContext* in = nullptr;
    AVFormatContext* out = nullptr;
    AVPacket* pkt = nullptr;
    ~Contexts() {
        avformat_close_input(&in);
        if (out) {
            if (out->pb)
                avio_closep(&out->pb);
            avformat_free_context(out);
        }
        av_packet_free(&pkt);
    }
};

long long Remux(const QString& input, const QString& output) {
    Contexts c;
    const QByteArray in = QFile::encodeName(input), out = QFile::encodeName(output);
    int err = avformat_open_input(&c.in, in.constData(), nullptr, nullptr);
    if (err < 0)
        return 0; // not even the header is there
    if (avformat_find_stream_info(c.in, nullptr) < 0)
        return 0;
    err = avformat_alloc_output_context2(&c.out, nullptr, "mp4", out.constData());
    c.pkt = av_packet_alloc();
    if (err < 0 || !c.pkt)
        return err < 0 ? err : AVERROR(ENOMEM);
    // Output index for each input stream, -1 for those left out: video, data, audio becomes 0, -1,
    // 1.
    std::vector<int> map(c.in->nb_streams, -1);
    int video = -1;
    for (unsigned i = 0; i < c.in->nb_streams; ++i) {
        const AVCodecParameters* par = c.in->streams[i]->codecpar;
        if (par->codec_type != AVMEDIA_TYPE_VIDEO && par->codec_type != AVMEDIA_TYPE_AUDIO)
            continue;
        AVStream* s = avformat_new_stream(c.out, nullptr);
        if (!s)
            return AVERROR(ENOMEM);
        if ((err = avcodec_parameters_copy(s->codecpar, par)) < 0)
            return err;
        // Zero lets the MP4 muxer choose its own tag instead of inheriting the input's.
        s->codecpar->codec_tag = 0;
        s->time_base = c.in->streams[i]->time_base;
        map[i] = s->index;
        if (par->codec_type == AVMEDIA_TYPE_VIDEO && video < 0)
            video = int(i);
    }
    if (video < 0)
        return 0;
    if ((err = avio_open(&c.out->pb, out.constData(), AVIO_FLAG_WRITE)) < 0)
        return err;
    AVDictionary* options = nullptr;
    // The index at the front, so players and upload pages can start at once.
    av_dict_set(&options, "movflags", "faststart", 0);
    err = avformat_write_header(c.out, &options);
    av_dict_free(&options);
    if (err < 0)
        return err;
    long long videoPackets = 0;
    // The last fragment may stop part way: what reads whole is kept.
    while (av_read_frame(c.in, c.pkt) >= 0) {
        const int from = c.pkt->stream_index;
        if (map[std::size_t(from)] < 0 || (c.pkt->flags & AV_PKT_FLAG_CORRUPT)) {
            av_packet_unref(c.pkt);
            continue;
        }
        if (from == video)
            ++videoPackets;
        c.pkt->stream_index = map[std::size_t(from)];
        // Writing the header may have changed the output time base, so it is read from the stream
        // now: a timestamp of 1 in 1/30 becomes 512 in 1/15360.
        av_packet_rescale_ts(c.pkt, c.in->streams[from]->time_base,
                             c.out->streams[c.pkt->stream_index]->time_base);
        c.pkt->pos = -1;
        // This call takes over the packet's reference and leaves it blank for the next read, so no
        // unref is needed.
        err = av_interleaved_write_frame(c.out, c.pkt);
        if (err < 0)
            return err;
    }
    if (videoPackets == 0)
        return 0;
    if ((err = av_write_trailer(c.out)) < 0)
        return err;
    // Closed here rather than in the destructor so that an error from the final flush is returned;
    // pb becomes null, so it is not closed twice.
    if ((err = avio_closep(&c.out->pb)) < 0)
        return err;
    return videoPackets;
}

} // namespace

long long RemuxUnfinishedMp4(const QString& input, const QString& output) {
    const long long result = Remux(input, output);
    // Remux's Contexts has already closed the file by now.
    if (result <= 0)
        QFile::remove(output);
    if (result < 0) {
        char text[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(int(result), text, sizeof text);
        qCWarning(lcRecorder).noquote().nospace()
            << "recovering " << input << " into " << output << ": " << text;
    }
    return result;
}
