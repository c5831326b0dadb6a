#pragma once
// The sound track of an MP4 recording: PCM buffers as the capture delivers
// them, resampled to the AAC encoder's planar floats and cut into its
// 1024-sample frames; the packets go to the muxer as they come out.
#include "medialib/WaveFormat.h"

#include <cstddef>
#include <cstdint>
#include <functional>

struct AVAudioFifo;
struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;
struct SwrContext;

class CAacTrack {
  public:
    // Writes one encoded packet (its stream index and time base set); 0 or
    // an error code.
    using PacketWriter = std::function<int(AVPacket*)>;

    CAacTrack() = default;
    ~CAacTrack();
    CAacTrack(const CAacTrack&) = delete;
    CAacTrack& operator=(const CAacTrack&) = delete;

    // Adds the stream to fmt (before its header) for 8- or 16-bit PCM.
    // 0 or an error code.
    int Open(AVFormatContext* fmt, const WaveFormatEx& pcm);
    // Whole sample frames of PCM in the format given to Open.
    int Write(const std::uint8_t* data, std::size_t bytes, const PacketWriter& write);
    // Encodes what is left (the last frame padded) and drains the encoder.
    int Finish(const PacketWriter& write);
    bool IsOpen() const { return m_enc != nullptr; }
    // Lets go of the encoder (the stream belongs to the muxer).
    void Close();

  private:
    int EncodeFrames(bool all, const PacketWriter& write);
    int Drain(const PacketWriter& write);

    AVCodecContext* m_enc = nullptr;
    AVStream* m_stream = nullptr;
    SwrContext* m_swr = nullptr;
    AVAudioFifo* m_fifo = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_pkt = nullptr;
    int m_nBlockAlign = 0;
    std::int64_t m_nextPts = 0; // in samples
    bool m_bFinished = false;
};
