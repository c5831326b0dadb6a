#pragma once
// A PipeWire video stream consumer that keeps the newest picture of a screen
// as 24-bit blue, green, red pixels, top row first (rows of width x 3 bytes).
// Only shared-memory buffers are accepted, so every frame is plain memory we
// can read without a GPU. The stream's own thread converts each frame into a
// back buffer; Publish copies what changed into the frame the reader sees.
// What changed comes from the frames' damage regions where the producer
// sends them, else a frame changes the whole picture.
#include <QRegion>
#include <QString>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

// Pixel layouts the stream may be negotiated to, in PipeWire's byte order.
enum class StreamPixels { BGRx, BGRA, RGBx, RGBA, RGB, BGR };

// Converts the rectangle (x, y, w, h) of src (rows of srcStride bytes) into
// the same rectangle of dst (24-bit blue, green, red, rows of dstStride bytes).
void ConvertToBgr24(const std::uint8_t* src, int srcStride, StreamPixels layout, std::uint8_t* dst,
                    int dstStride, int x, int y, int w, int h);

class PipeWireStream {
  public:
    PipeWireStream();
    ~PipeWireStream();
    PipeWireStream(const PipeWireStream&) = delete;
    PipeWireStream& operator=(const PipeWireStream&) = delete;

    // Connects over fd (owned from now on; -1: the daemon the environment
    // names) to the video node, and waits up to timeoutMs for its first
    // frame. False, with the reason in error, when none arrives.
    bool Start(int fd, std::uint32_t node, int timeoutMs, QString* error);
    void Stop();
    bool Running() const { return m_loop != nullptr; }

    // Brings Frame() up to date with the newest picture; true when anything
    // in it changed since the last call, and then changed (when given) hears
    // where.
    bool Publish(QRegion* changed = nullptr);
    const std::uint8_t* Frame() const { return m_front.empty() ? nullptr : m_front.data(); }
    // The frame's size, fixed by the first format the stream agreed on.
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    std::uint64_t FramesReceived();
    // Whether the producer sends damage regions with its frames.
    bool HasDamage();

  private:
    struct Pw;
    friend struct PwCallbacks;
    void OnFormat(int width, int height, StreamPixels layout);
    // damage: what changed since the frame before, null for everything.
    void OnFrame(const std::uint8_t* data, int stride, const QRegion* damage);
    void OnError(const QString& text);

    Pw* m_pw = nullptr;
    void* m_loop = nullptr; // pw_thread_loop while running

    std::mutex m_mutex; // everything below the stream thread writes
    std::condition_variable m_changed;
    std::vector<std::uint8_t> m_back;
    QRegion m_dirty; // of m_back, not yet in m_front
    int m_width = 0, m_height = 0;
    int m_streamWidth = 0, m_streamHeight = 0; // the format now (may differ after a resize)
    StreamPixels m_layout = StreamPixels::BGRx;
    bool m_formatKnown = false;
    bool m_wholeNext = true; // the next frame is read whole (first one, new format)
    bool m_damageSeen = false;
    std::uint64_t m_frames = 0;
    QString m_error;

    std::vector<std::uint8_t> m_front; // the reader's frame; written only by Publish
};
