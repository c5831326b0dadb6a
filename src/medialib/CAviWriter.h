#pragma once
// Writes the recorder's temporary AVI file through libavformat's AVI muxer:
// one video stream at 1/rate seconds per index, each frame compressed by the
// chosen encoder; indexes left out become empty chunks, so a player shows the
// previous picture for them.
#include "medialib/VideoCompressor.h"

#include <QString>

#include <cstdint>
#include <vector>

struct AVFormatContext;
struct AVCodecContext;
struct AVStream;
struct AVFrame;
struct AVPacket;
struct SwsContext;

class CAviWriter {
  public:
    CAviWriter() = default;
    ~CAviWriter();
    CAviWriter(const CAviWriter&) = delete;
    CAviWriter& operator=(const CAviWriter&) = delete;

    // Creates the file for frames of width x height. 0, or the failing
    // call's (negative) error code.
    // encoderState: the stored compressor state, given to the encoder as its
    // options (see EncoderOptionsFromState); options it does not take are
    // left out, and a state it refuses is dropped rather than the recording.
    int Open(const QString& file, const VideoCompressor& compressor, int framesPerSecond, int width,
             int height, int quality, int keyFramesEvery,
             const std::vector<std::uint8_t>& encoderState = {});
    // Compresses one bottom-up 24-bit DIB picture (rows padded to four bytes)
    // and writes it at index n. 0 or an error code.
    int WriteFrame(std::int64_t n, const std::uint8_t* dibPixels);
    // Every write reaches the file before WriteFrame returns; a write error
    // (a full disk: AVERROR(ENOSPC)) is its result.
    // Flushes the encoder and writes the index; 0 or an error code.
    int Close();

  private:
    int WritePacket(AVPacket* pkt);
    int Drain();
    int OpenEncoder(const VideoCompressor& compressor, int framesPerSecond, int quality,
                    int keyFramesEvery, const std::vector<std::uint8_t>& encoderState);
    void Free();

    AVFormatContext* m_fmt = nullptr;
    AVCodecContext* m_enc = nullptr; // null for uncompressed frames
    AVStream* m_stream = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_pkt = nullptr;
    SwsContext* m_sws = nullptr;
    int m_nWidth = 0, m_nHeight = 0;
    bool m_bHeaderWritten = false;
};
