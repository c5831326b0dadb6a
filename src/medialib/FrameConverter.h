#pragma once
// One picture format into the encoder's, at the same size, through swscale.
// Luma is kept exactly (the fast bilinear path loses several dB of it on
// text and edges); RGB targets are copied pixel for pixel, so the lossless
// codecs stay lossless. Large pictures are converted in slices on several
// threads.
extern "C" {
#include <libavutil/pixfmt.h>
}

#include <cstdint>

struct AVFrame;
struct SwsContext;

class FrameConverter {
  public:
    FrameConverter() = default;
    FrameConverter(const FrameConverter&) = delete;
    FrameConverter& operator=(const FrameConverter&) = delete;
    ~FrameConverter();

    // False when swscale refuses the pair of formats or the size.
    bool Open(int width, int height, AVPixelFormat from, AVPixelFormat to, int threads);
    void Close();
    // Rows of the source format, top-down (a negative stride walks a
    // bottom-up picture from its last row), into a writable frame of the
    // target format. 0 or an error code.
    int Convert(const std::uint8_t* pixels, int stride, AVFrame* to);
    int Threads() const { return m_nThreads; }

  private:
    SwsContext* m_sws = nullptr;
    AVFrame* m_source = nullptr; // wraps the caller's rows, copies nothing
    int m_nWidth = 0, m_nHeight = 0, m_nThreads = 1;
    AVPixelFormat m_from = AV_PIX_FMT_NONE;
};

// How many threads the conversion and the encoder of a recording of that
// size get on a machine with that many usable cores.
struct PictureThreads {
    int conversion;
    int encoder;      // encoders that split each picture into slices
    int frameEncoder; // H.264 above full HD: whole pictures on each thread; 0: slices
};
PictureThreads ThreadsForPicture(int width, int height, int cores);
// The cores this process may run on (its affinity, so `taskset` counts).
int UsableCores();
