#pragma once
// The frame memory: one packed 24-bit DIB (40-byte header, no palette,
// bottom-up rows padded to four bytes), and the copies into it.
#include "medialib/velora.h"

#include <QString>

#include <cstdint>
#include <vector>

// Bytes per stored row of a 24-bit DIB of width w.
inline int DibRowSize(int width) {
    return ((24 * width + 31) / 32) * 4;
}

// A zero-filled DIB of w x h with its header filled in; empty on bad sizes.
std::vector<std::uint8_t> MakeDib(int width, int height);

inline VeloraBitmapHeader* DibHeader(std::vector<std::uint8_t>& dib) {
    return dib.empty() ? nullptr : reinterpret_cast<VeloraBitmapHeader*>(dib.data());
}
inline const VeloraBitmapHeader* DibHeader(const std::vector<std::uint8_t>& dib) {
    return dib.empty() ? nullptr : reinterpret_cast<const VeloraBitmapHeader*>(dib.data());
}
// Offset of the first pixel byte from the header: header plus palette.
std::uint32_t DibPixelOffset(const VeloraBitmapHeader& header);

// The area of the capture in mirror pixels.
struct CaptureArea {
    int left = 0, top = 0, width = 0, height = 0;
};

// Copies the area of a top-down frame buffer (rows of mirrorWidth x 3 bytes,
// or of srcStride bytes holding srcBytesPerPixel 3 or 4 bytes a pixel) into
// the DIB's pixels, bottom row first. Whatever lies outside the mirror or
// outside the DIB is neither read nor written.
void CopyAreaToDib(std::uint8_t* dibPixels, int dibWidth, int dibHeight,
                   const std::uint8_t* frameBuffer, int mirrorWidth, int mirrorHeight,
                   const CaptureArea& area, int srcBytesPerPixel = 3, int srcStride = 0);

// Lays a 24-bit DIB watermark over the bottom-left corner of the picture;
// pure white pixels of the watermark are transparent.
void ApplyWatermark(std::uint8_t* dibPixels, int dibWidth, int dibHeight, int areaWidth,
                    int areaHeight, const std::vector<std::uint8_t>& watermark);

// Reads a BMP file's bytes into a DIB; empty unless it is an uncompressed
// 24-bit bottom-up bitmap.
std::vector<std::uint8_t> DibFromBmpBytes(const QByteArray& bytes);

// The BMP file bytes for a DIB: the 14-byte file header, then the DIB.
QByteArray BmpFileBytes(const VeloraBitmapHeader& header);
