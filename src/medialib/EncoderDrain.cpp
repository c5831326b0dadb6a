/*
 * Empties the encoder after a frame or flush; needing more input and having ended both count as
 * success, so callers cannot distinguish them.
 */
#include "medialib/EncoderDrain.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

int DrainEncoder(AVCodecContext* enc, AVPacket* pkt, const std::function<int(AVPacket*)>& write) {
    for (;;) {
        int err = avcodec_receive_packet(enc, pkt);
        if (err == AVERROR(EAGAIN) || err == AVERROR_EOF)
            return 0;
        if (err < 0)
            return err;
        err = write(pkt);
        av_packet_unref(pkt);
        if (err < 0)
            return err;
    }
}
