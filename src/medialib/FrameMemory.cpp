/*
 * Builds 24-bit DIBs in one allocation, header first and pixels right behind it, and moves pixels
 * between them, mirror frame buffers and BMP file bytes. MakeDib lays out the block that
 * DibFromBmpBytes fills; CopyAreaToDib and ApplyWatermark then work on bare pixel pointers and
 * clip every row and column themselves.
 */
#include "medialib/FrameMemory.h"

#include <QByteArray>

#include <algorithm>
#include <cstring>

namespace {

// Palette entries for the bit depth: 8 bits give 256, 24 bits give none.
std::uint32_t ColoursUsed(const VeloraBitmapHeader& header) {
    return header.biBitCount <= 8 ? (1u << header.biBitCount) : 0u;
}

// Copied rather than cast, because BMP fields are not aligned: the four-byte pixel offset sits at
// byte 10.
template <typename T> T ReadLe(const char* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

} // namespace

std::vector<std::uint8_t> MakeDib(int width, int height) {
    // The upper limit keeps the image size within 32 bits: 32768 x 32768 takes 98304 bytes a row,
    // 3221225472 in all.
    if (width <= 0 || height <= 0 || width > 32768 || height > 32768)
        return {};
    const std::uint32_t imageSize = std::uint32_t(DibRowSize(width)) * std::uint32_t(height);
    std::vector<std::uint8_t> dib(sizeof(VeloraBitmapHeader) + imageSize, 0);
    auto* h = reinterpret_cast<VeloraBitmapHeader*>(dib.data());
    h->biSize = sizeof(VeloraBitmapHeader);
    h->biWidth = width;
    h->biHeight = height;
    h->biPlanes = 1;
    h->biBitCount = 24;
    h->biCompression = 0;
    h->biSizeImage = imageSize;
    h->biClrUsed = ColoursUsed(*h);
    return dib;
}

// A 40-byte header gives 40 at 24 bits and 40 + 4 * 256 = 1064 at 8 bits.
std::uint32_t DibPixelOffset(const VeloraBitmapHeader& header) {
    return header.biSize + 4 * ColoursUsed(header);
}

void CopyAreaToDib(std::uint8_t* dibPixels, int dibWidth, int dibHeight,
                   const std::uint8_t* frameBuffer, int mirrorWidth, int mirrorHeight,
                   const CaptureArea& area, int srcBytesPerPixel, int srcStrideBytes) {
    if (!dibPixels || !frameBuffer || mirrorWidth <= 0 || mirrorHeight <= 0 ||
        (srcBytesPerPixel != 3 && srcBytesPerPixel != 4))
        return;
    const std::size_t bpp = std::size_t(srcBytesPerPixel);
    const std::size_t srcStride =
        srcStrideBytes > 0 ? std::size_t(srcStrideBytes) : std::size_t(mirrorWidth) * bpp;
    const std::size_t dstStride = std::size_t(DibRowSize(dibWidth));
    // Columns of the area that both the mirror and the DIB hold.
    const int firstCol = std::max(0, -area.left);
    // With area.left = -10 and a width of 100, columns 10 to 99 are copied; with left = 1900 on a
    // 1920-pixel mirror, columns 0 to 19.
    const int endCol = std::min({area.width, dibWidth, mirrorWidth - area.left});
    if (endCol <= firstCol)
        return;
    const std::size_t rowBytes = std::size_t(endCol - firstCol) * 3;
    const int rows = std::min(area.height, dibHeight);
    for (int r = 0; r < rows; ++r) {
        // An area with top 100 and height 50 puts mirror row 149 into DIB row 0. Rows that miss
        // the mirror keep what the DIB held.
        const int srcRow = area.top + area.height - 1 - r; // bottom row first
        if (srcRow < 0 || srcRow >= mirrorHeight)
            continue;
        const std::uint8_t* src =
            frameBuffer + std::size_t(srcRow) * srcStride + std::size_t(area.left + firstCol) * bpp;
        std::uint8_t* dst = dibPixels + std::size_t(r) * dstStride + std::size_t(firstCol) * 3;
        if (bpp == 3) {
            std::memcpy(dst, src, rowBytes);
            continue;
        }
        // The fourth source byte is dropped; blue, green and red are already in DIB order.
        for (int c = firstCol; c < endCol; ++c, src += 4, dst += 3) {
            dst[0] = src[0];
            dst[1] = src[1];
            dst[2] = src[2];
        }
    }
}

// Both bitmaps are stored bottom row first, so equal row numbers line up at the bottom edge and no
// flip is needed.
void ApplyWatermark(std::uint8_t* dibPixels, int dibWidth, int dibHeight, int areaWidth,
                    int areaHeight, const std::vector<std::uint8_t>& watermark) {
    const VeloraBitmapHeader* wm = DibHeader(watermark);
    if (!dibPixels || !wm)
        return;
    const std::uint8_t* wmBits = watermark.data() + DibPixelOffset(*wm);
    const std::size_t wmStride = std::size_t(DibRowSize(wm->biWidth));
    const std::size_t dstStride = std::size_t(DibRowSize(dibWidth));
    // The area limits the overlay too, since the DIB may be larger than the captured picture.
    const int rows = std::min({wm->biHeight, areaHeight, dibHeight});
    const int cols = std::min({wm->biWidth, areaWidth, dibWidth});
    for (int r = 0; r < rows; ++r) {
        const std::uint8_t* s = wmBits + std::size_t(r) * wmStride;
        std::uint8_t* d = dibPixels + std::size_t(r) * dstStride;
        for (int x = 0; x < cols; ++x, s += 3, d += 3) {
            if (s[0] == 255 && s[1] == 255 && s[2] == 255)
                continue;
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
        }
    }
}

// The fields are read at their fixed places behind the 14-byte file header. A top-down bitmap has
// a negative height, which MakeDib turns down.
std::vector<std::uint8_t> DibFromBmpBytes(const QByteArray& bytes) {
    if (bytes.size() < 14 + 40 || bytes[0] != 'B' || bytes[1] != 'M')
        return {};
    const char* p = bytes.constData();
    const auto pixelOffset = ReadLe<std::uint32_t>(p + 10);
    const auto headerSize = ReadLe<std::uint32_t>(p + 14);
    const auto width = ReadLe<std::int32_t>(p + 18);
    const auto height = ReadLe<std::int32_t>(p + 22);
    const auto bits = ReadLe<std::uint16_t>(p + 28);
    const auto compression = ReadLe<std::uint32_t>(p + 30);
    if (headerSize < 40 || bits != 24 || compression != 0)
        return {};
    std::vector<std::uint8_t> dib = MakeDib(width, height);
    if (dib.empty())
        return {};
    const std::size_t imageSize = DibHeader(dib)->biSizeImage;
    // The pixels must start behind both headers and be there in full: a 2 x 2 picture has 8-byte
    // rows, so with offset 54 the file needs at least 70 bytes.
    if (pixelOffset < 14 + headerSize || std::size_t(bytes.size()) < pixelOffset + imageSize)
        return {};
    std::memcpy(dib.data() + sizeof(VeloraBitmapHeader), p + pixelOffset, imageSize);
    return dib;
}

// The header must be the start of a whole DIB in memory, because the palette and pixels are read
// on from its address. For a 40-byte header at 24 bits the pixel offset becomes 54.
QByteArray BmpFileBytes(const VeloraBitmapHeader& header) {
    const std::uint32_t dibBytes = DibPixelOffset(header) + header.biSizeImage;
    const std::uint32_t offset = 14 + DibPixelOffset(header);
    const std::uint32_t fileSize = 14 + dibBytes;
    QByteArray out;
    out.reserve(int(fileSize));
    out.append("BM", 2);
    out.append(reinterpret_cast<const char*>(&fileSize), 4);
    const std::uint32_t reserved = 0;
    out.append(reinterpret_cast<const char*>(&reserved), 4);
    out.append(reinterpret_cast<const char*>(&offset), 4);
    out.append(reinterpret_cast<const char*>(&header), int(dibBytes));
    return out;
}
