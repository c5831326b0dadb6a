// The frame memory's DIB layout, the bottom-up copy with clipping, the
// watermark, the BMP bytes and the mirror search.
#include "medialib/FrameMemory.h"
#include "medialib/MirrorEngine.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// A top-down 24-bit screen whose pixel (x, y) is (x, y, 7).
std::vector<std::uint8_t> Screen(int w, int h) {
    std::vector<std::uint8_t> fb(std::size_t(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = fb.data() + (std::size_t(y) * w + x) * 3;
            p[0] = std::uint8_t(x);
            p[1] = std::uint8_t(y);
            p[2] = 7;
        }
    return fb;
}

const std::uint8_t* DibPixel(const std::vector<std::uint8_t>& dib, int x, int row) {
    const auto* h = DibHeader(dib);
    return dib.data() + DibPixelOffset(*h) + std::size_t(row) * DibRowSize(h->biWidth) + x * 3;
}

} // namespace

TEST(FrameMemory, HeaderAndPaddedRows) {
    struct Case {
        int w, h, rowSize;
    } cases[] = {{1, 1, 4},  {2, 3, 8},         {3, 2, 12},
                 {5, 4, 16}, {1366, 768, 4100}, {1280, 1024, 3840}};
    for (const Case& c : cases) {
        const auto dib = MakeDib(c.w, c.h);
        ASSERT_FALSE(dib.empty());
        const VeloraBitmapHeader* h = DibHeader(dib);
        EXPECT_EQ(DibRowSize(c.w), c.rowSize) << c.w;
        EXPECT_EQ(h->biSize, 40u);
        EXPECT_EQ(h->biWidth, c.w);
        EXPECT_EQ(h->biHeight, c.h); // positive: bottom-up
        EXPECT_EQ(h->biPlanes, 1);
        EXPECT_EQ(h->biBitCount, 24);
        EXPECT_EQ(h->biCompression, 0u);
        EXPECT_EQ(h->biSizeImage, std::uint32_t(c.rowSize * c.h));
        EXPECT_EQ(h->biClrUsed, 0u);
        EXPECT_EQ(DibPixelOffset(*h), 40u);
        EXPECT_EQ(dib.size(), 40u + h->biSizeImage);
    }
    EXPECT_TRUE(MakeDib(0, 10).empty());
    EXPECT_TRUE(MakeDib(10, -1).empty());
}

TEST(FrameMemory, WholeMirrorIsStoredBottomRowFirst) {
    const int w = 5, h = 3;
    const auto fb = Screen(w, h);
    auto dib = MakeDib(w, h);
    auto* bits = dib.data() + 40;
    CopyAreaToDib(bits, w, h, fb.data(), w, h, {0, 0, w, h});
    for (int row = 0; row < h; ++row)
        EXPECT_EQ(std::memcmp(DibPixel(dib, 0, row), fb.data() + (h - 1 - row) * w * 3, w * 3), 0)
            << "row " << row;
    // The padding bytes stay zero.
    EXPECT_EQ(bits[15], 0);
}

TEST(FrameMemory, AreaOutsideTheMirrorIsClippedNotRead) {
    const int w = 8, h = 6;
    const auto fb = Screen(w, h);
    // An area that hangs over the right and bottom edges (a smaller screen
    // after a resolution change), and one fully outside.
    auto dib = MakeDib(6, 4);
    CopyAreaToDib(dib.data() + 40, 6, 4, fb.data(), w, h, {4, 4, 6, 4});
    // DIB row 0 is area row 3 = screen row 7: outside, untouched.
    EXPECT_EQ(DibPixel(dib, 0, 0)[2], 0);
    // DIB row 2 is screen row 5; columns 0..3 are screen x 4..7.
    EXPECT_EQ(DibPixel(dib, 0, 2)[0], 4);
    EXPECT_EQ(DibPixel(dib, 0, 2)[1], 5);
    EXPECT_EQ(DibPixel(dib, 3, 2)[0], 7);
    EXPECT_EQ(DibPixel(dib, 4, 2)[2], 0);
    auto untouched = MakeDib(4, 4);
    const auto before = untouched;
    CopyAreaToDib(untouched.data() + 40, 4, 4, fb.data(), w, h, {-10, -10, 4, 4});
    CopyAreaToDib(untouched.data() + 40, 4, 4, fb.data(), w, h, {20, 0, 4, 4});
    EXPECT_EQ(untouched, before);
    // A DIB smaller than the area keeps to its own rows and columns.
    auto small = MakeDib(2, 2);
    CopyAreaToDib(small.data() + 40, 2, 2, fb.data(), w, h, {0, 0, w, h});
    EXPECT_EQ(DibPixel(small, 1, 1)[0], 1);
    EXPECT_EQ(DibPixel(small, 1, 1)[1], h - 2);
    EXPECT_EQ(small.size(), 40u + 16u);
}

TEST(FrameMemory, WatermarkWhiteIsTransparentAndClipped) {
    // A 4 x 3 watermark over a 3 x 2 area: clipped to 3 x 2.
    auto wm = MakeDib(4, 3);
    auto* wmBits = wm.data() + 40;
    std::memset(wmBits, 255, DibHeader(wm)->biSizeImage);
    std::uint8_t* p1 = wmBits + 1 * 3; // row 0, x 1: 255,255,254
    p1[2] = 254;
    std::uint8_t* p2 = wmBits + DibRowSize(4) + 2 * 3; // row 1, x 2: black
    p2[0] = p2[1] = p2[2] = 0;
    std::uint8_t* p3 = wmBits + 2 * DibRowSize(4); // row 2: outside the area
    p3[0] = p3[1] = p3[2] = 0;
    std::uint8_t* p4 = wmBits + 3 * 3; // x 3: outside the area
    p4[0] = 0;

    auto frame = MakeDib(3, 2);
    std::memset(frame.data() + 40, 0x11, DibHeader(frame)->biSizeImage);
    ApplyWatermark(frame.data() + 40, 3, 2, 3, 2, wm);
    EXPECT_EQ(DibPixel(frame, 0, 0)[0], 0x11); // white: unchanged
    EXPECT_EQ(DibPixel(frame, 1, 0)[0], 255);
    EXPECT_EQ(DibPixel(frame, 1, 0)[2], 254);
    EXPECT_EQ(DibPixel(frame, 2, 1)[1], 0);
    EXPECT_EQ(DibPixel(frame, 0, 1)[0], 0x11);
    // The row padding after x 2 is not painted by the watermark's x 3.
    EXPECT_EQ(*(DibPixel(frame, 2, 0) + 3), 0x11);
}

TEST(FrameMemory, BmpFileRoundTrip) {
    auto dib = MakeDib(3, 2);
    for (std::size_t i = 40; i < dib.size(); ++i)
        dib[i] = std::uint8_t(i);
    const QByteArray bmp = BmpFileBytes(*DibHeader(dib));
    ASSERT_EQ(bmp.size(), 14 + 40 + 24);
    EXPECT_EQ(bmp.left(2), QByteArray("BM"));
    std::uint32_t size = 0, reserved = 1, offset = 0;
    std::memcpy(&size, bmp.constData() + 2, 4);
    std::memcpy(&reserved, bmp.constData() + 6, 4);
    std::memcpy(&offset, bmp.constData() + 10, 4);
    EXPECT_EQ(size, 78u);
    EXPECT_EQ(reserved, 0u);
    EXPECT_EQ(offset, 54u);
    EXPECT_EQ(std::memcmp(bmp.constData() + 14, dib.data(), dib.size()), 0);
    EXPECT_EQ(DibFromBmpBytes(bmp), dib);

    // Only uncompressed 24-bit bitmaps make a watermark.
    QByteArray eightBit = bmp;
    eightBit[28] = 8;
    EXPECT_TRUE(DibFromBmpBytes(eightBit).empty());
    EXPECT_TRUE(DibFromBmpBytes(bmp.left(60)).empty());
}

TEST(MirrorSearch, DeviceStringMustMatchExactly) {
    const QString name = QString::fromLatin1(kMirrorDeviceString);
    EXPECT_EQ(FindMirrorDevice({{QStringLiteral("Primary"), 1}, {name, 0}}), 1);
    EXPECT_EQ(FindMirrorDevice({{name.toLower(), 1}}), -1);
    EXPECT_EQ(FindMirrorDevice({{name + QLatin1Char(' '), 1}}), -1);
    EXPECT_EQ(FindMirrorDevice({}), -1);
}
