/*
 * Checks the smooth line drawing of the clock face pixel by pixel on small images. Straight and
 * diagonal lines must come out solid, while each inner step of a sloping line is shared between
 * two neighbouring pixels whose weights add up to one full pixel. Each test fills an image with
 * one colour, draws into it and reads single pixels back without their alpha byte. A background
 * colour can be passed in to replace what the image holds, and points outside the image are
 * dropped.
 */
#include "clock/CAnalogTimer.h"

#include <gtest/gtest.h>

using pavix::clock::CAnalogTimer;

namespace {

constexpr QRgb kWhite = 0xFFFFFF;
constexpr QRgb kBlack = 0x000000;
constexpr QRgb kMagenta = 0xFF00FF;

QImage Canvas(QRgb fill, int w = 16, int h = 16) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(fill);
    return img;
}

// QImage::pixel returns an alpha of 255 for this format, while the colour constants have none, so
// the top byte has to go before comparing.
QRgb At(const QImage& img, int x, int y) {
    return img.pixel(x, y) & 0xFFFFFF;
}

// Looks at the whole image, so a stray pixel anywhere changes the count.
int CountOf(const QImage& img, QRgb color) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += At(img, x, y) == color;
    return n;
}

struct StraightCase {
    const char* name;
    QPoint from, to;
};

void PrintTo(const StraightCase& c, std::ostream* os) {
    *os << c.name;
}

class WuStraight : public ::testing::TestWithParam<StraightCase> {};

// Straight lines set length + 1 pixels in the line colour and blend nothing.
TEST_P(WuStraight, SetsEveryPixelFromEndToEndUnblended) {
    QImage img = Canvas(kWhite);
    const auto [name, a, b] = GetParam();
    CAnalogTimer::DrawWuLine(img, a.x(), a.y(), b.x(), b.y(), kBlack);
    // On a diagonal both distances are equal and each step moves both ways, so (9, 1) to (2, 8)
    // has length 7 and sets 8 pixels.
    const int length = std::max(std::abs(b.x() - a.x()), std::abs(b.y() - a.y()));
    EXPECT_EQ(CountOf(img, kBlack), length + 1);
    EXPECT_EQ(CountOf(img, kWhite), img.width() * img.height() - (length + 1));
    EXPECT_EQ(At(img, a.x(), a.y()), kBlack);
    EXPECT_EQ(At(img, b.x(), b.y()), kBlack);
}

INSTANTIATE_TEST_SUITE_P(Cases, WuStraight,
                         ::testing::Values(StraightCase{"HorizontalOfFive", {2, 3}, {7, 3}},
                                           StraightCase{"HorizontalLeftwards", {7, 3}, {2, 3}},
                                           StraightCase{"Vertical", {4, 9}, {4, 1}},
                                           StraightCase{"DiagonalLeftDown", {9, 1}, {2, 8}},
                                           StraightCase{"SinglePoint", {5, 5}, {5, 5}}),
                         [](const auto& info) { return std::string(info.param.name); });

// A flat line one pixel high over ten: the first inner step has weight
// (65536 / 10) >> 8 = 25, the pixel on the line darker than its neighbour below.
TEST(WuLine, DarkLineOnLightBackgroundBlendsTowardsTheLine) {
    QImage img = Canvas(kWhite);
    CAnalogTimer::DrawWuLine(img, 0, 0, 10, 1, kBlack);
    EXPECT_EQ(At(img, 0, 0), kBlack);
    EXPECT_EQ(At(img, 10, 1), kBlack);
    EXPECT_EQ(At(img, 1, 0), qRgb(25, 25, 25) & 0xFFFFFF);
    // The two pixels of a column complement each other: 255 - 25 = 230.
    EXPECT_EQ(At(img, 1, 1), qRgb(230, 230, 230) & 0xFFFFFF);
    // Every inner column splits the line between two pixels.
    for (int x = 1; x < 10; ++x) {
        // One full black pixel spread over three rows leaves 2 * 255 = 510 of brightness, as in 25
        // + 230 + 255 at x = 1. The limits allow one unit to be lost in rounding.
        const int top = qRed(img.pixel(x, 0)) + qRed(img.pixel(x, 1)) + qRed(img.pixel(x, 2));
        EXPECT_GE(top, 2 * 255 - 1) << "x = " << x;
        EXPECT_LE(top, 2 * 255) << "x = " << x;
    }
}

// The same geometry as above with the colours swapped, so the pixel on the line must now be the
// bright one.
TEST(WuLine, LightLineOnDarkBackgroundMirrorsTheWeights) {
    QImage img = Canvas(kBlack);
    CAnalogTimer::DrawWuLine(img, 0, 0, 10, 1, kWhite);
    EXPECT_EQ(At(img, 1, 0), qRgb(230, 230, 230) & 0xFFFFFF);
    EXPECT_EQ(At(img, 1, 1), qRgb(25, 25, 25) & 0xFFFFFF);
}

TEST(WuLine, SteepLineAdvancesAcrossInTheLineDirection) {
    QImage img = Canvas(kWhite);
    // Ten down, one to the left: the neighbour is on the left.
    CAnalogTimer::DrawWuLine(img, 5, 0, 4, 10, kBlack);
    EXPECT_EQ(At(img, 5, 1), qRgb(25, 25, 25) & 0xFFFFFF);
    EXPECT_EQ(At(img, 4, 1), qRgb(230, 230, 230) & 0xFFFFFF);
    // The pixel on the other side must stay untouched; blending there would mean the sideways
    // direction was ignored.
    EXPECT_EQ(At(img, 6, 1), kWhite);
    EXPECT_EQ(At(img, 4, 10), kBlack);
}

TEST(WuLine, GivenBackgroundReplacesThePixelsBeneath) {
    // On the magenta key, blending with the given white keeps pink out of the hands.
    QImage img = Canvas(kMagenta);
    // Blending with the image itself would keep some of the magenta at these pixels. With white
    // given, the results equal those on a white canvas.
    CAnalogTimer::DrawWuLine(img, 0, 0, 10, 1, kBlack, kWhite);
    EXPECT_EQ(At(img, 1, 0), qRgb(25, 25, 25) & 0xFFFFFF);
    EXPECT_EQ(At(img, 1, 1), qRgb(230, 230, 230) & 0xFFFFFF);
    // This pixel lies beyond the line's end, so the given background must not be painted there.
    EXPECT_EQ(At(img, 11, 0), kMagenta);
}

TEST(WuLine, PixelsOutsideTheImageAreSkipped) {
    QImage img = Canvas(kWhite, 8, 8);
    // Both lines start and end outside the 8 by 8 image and cross it, so clipping must drop single
    // points and not the whole line. The vertical one must still reach the first and last row.
    CAnalogTimer::DrawWuLine(img, -20, -3, 30, 12, kBlack);
    CAnalogTimer::DrawWuLine(img, 3, -10, 3, 20, kBlack);
    EXPECT_EQ(At(img, 3, 0), kBlack);
    EXPECT_EQ(At(img, 3, 7), kBlack);
}

} // namespace
