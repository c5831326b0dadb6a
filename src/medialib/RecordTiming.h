#pragma once
// Where a frame lands in the stream: the index of the time slot it was
// captured in, so the stream runs at real speed whatever the capture rate.
#include <cstdint>

// The index of a frame captured elapsedMs after the first (which is index 0).
// Time lapses of up to a second give the slot number; longer ones (time-lapse
// recording) give every captured frame the next index.
inline std::int64_t FrameIndexFor(std::uint32_t elapsedMs, int timeLapse, std::int64_t previous) {
    if (timeLapse <= 0)
        timeLapse = 1;
    if (timeLapse > 1000)
        return previous + 1;
    return std::int64_t(double(elapsedMs) * 0.001 * (1000.0 / double(timeLapse)));
}

// How many video frames one interleave group holds: the factor in frames, or
// the frame rate times the factor in milliseconds, at least one.
inline int InterleaveEvery(int framesPerSecond, int factor, int unit) {
    if (unit == 1)
        return factor < 1 ? 1 : factor;
    const int frames = int(double(framesPerSecond) * double(factor) * 0.001);
    return frames < 1 ? 1 : frames;
}
