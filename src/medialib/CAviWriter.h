#pragma once
// Writes the recorder's temporary AVI file through libavformat's AVI muxer:
// one video stream at 1/rate seconds per index, each frame compressed by the
// chosen encoder; indexes left out become empty chunks, so a player shows the
// previous picture for them.
#include "medialib/AacTrack.h"
#include "medialib/FrameConverter.h"
#include "medialib/VideoCompressor.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

struct AVFormatContext;
struct AVCodecContext;
struct AVStream;
struct AVFrame;
struct AVPacket;

// One picture on its way to the encoder: converted into the encoder's own
// pixel format (or, uncompressed, the DIB's rows), and its index.
struct FrameSlot {
    FrameSlot() = default;
    ~FrameSlot();
    FrameSlot(const FrameSlot&) = delete;
    FrameSlot& operator=(const FrameSlot&) = delete;
    AVFrame* frame = nullptr;      // compressed recordings
    std::vector<std::uint8_t> raw; // uncompressed recordings
    std::int64_t n = 0;
};

// Where an encode pipeline's slots come from and go to.
class IFrameSink {
  public:
    virtual ~IFrameSink() = default;
    virtual int AllocSlot(FrameSlot& slot) const = 0;
    virtual int WriteSlot(const FrameSlot& slot) = 0;
};

class CAviWriter : public IFrameSink {
  public:
    CAviWriter() = default;
    ~CAviWriter() override;
    CAviWriter(const CAviWriter&) = delete;
    CAviWriter& operator=(const CAviWriter&) = delete;

    // Before Open: write fragmented MP4 instead of AVI, with an AAC track for
    // sound in this PCM format (null: video only). Fragments of about a
    // second reach the file as they close, so a killed program leaves all
    // but the last one readable.
    void UseMp4(const WaveFormatEx* sound);
    // One PCM buffer for the MP4's sound track (any one thread at a time,
    // beside the frame writes). A failure is kept for SoundError.
    void WriteSound(const std::uint8_t* data, std::size_t bytes);
    // The first failed sound write's error, 0 while there is none.
    int SoundError() const { return m_soundError.load(); }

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

    // The same in two steps, so conversion and encoding can run on different
    // threads: Fill* (any thread, one slot at a time) converts a picture
    // into a slot made by AllocSlot; WriteSlot (one thread) encodes and
    // writes it at slot.n. Each returns 0 or an error code.
    int AllocSlot(FrameSlot& slot) const override;
    int FillFromDib(FrameSlot& slot, const std::uint8_t* dibPixels);
    // Top-down rows of the frame's size: 4 bytes a pixel (blue, green, red,
    // unused, as the X server keeps them) or 3 (blue, green, red).
    int FillFromTopDown(FrameSlot& slot, const std::uint8_t* pixels, int stride, int bytesPerPixel);
    int WriteSlot(const FrameSlot& slot) override;
    bool Compressed() const { return m_enc != nullptr; }
    int Width() const { return m_nWidth; }
    int Height() const { return m_nHeight; }
    // Pictures given to the encoder that are not in the file yet at most:
    // one waiting for the next to give its length, and those on x264's
    // whole-picture threads.
    int PicturesHeld() const { return 1 + m_nFrameThreads; }
    // Every write reaches the file before WriteFrame returns; a write error
    // (a full disk: AVERROR(ENOSPC)) is its result.
    // Flushes the encoder and writes the index; 0 or an error code.
    int Close();

  private:
    int WritePacket(AVPacket* pkt);
    int WriteHeldPicture();
    int Mux(AVPacket* pkt);
    int Drain();
    int OpenEncoder(const VideoCompressor& compressor, int framesPerSecond, int quality,
                    int keyFramesEvery, const std::vector<std::uint8_t>& encoderState);
    void Free();

    AVFormatContext* m_fmt = nullptr;
    AVCodecContext* m_enc = nullptr; // null for uncompressed frames
    AVStream* m_stream = nullptr;
    AVPacket* m_pkt = nullptr;
    AVPacket* m_heldPicture = nullptr; // MP4: the last picture, until its length is known
    FrameConverter m_from24;           // from the DIB's 24-bit rows
    FrameConverter m_from32;           // from 32-bit rows
    FrameSlot m_own;                   // WriteFrame's slot
    int m_nWidth = 0, m_nHeight = 0;
    int m_nFrameThreads = 0;
    bool m_bHeaderWritten = false;
    bool m_bMp4 = false;
    bool m_bSound = false;
    VELORA_WAVEFORMAT_ALIGN WaveFormatEx m_SoundFormat{};
    CAacTrack m_sound;
    std::mutex m_muxLock; // the muxer between the frame and the sound writes
    std::atomic<int> m_soundError{0};
};
