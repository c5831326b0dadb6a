// What the face paints: skin, key colour, digital box and hand colours.
#include "ClockTestSupport.h"
#include "clock/CAnalogTimer.h"
#include "clock/ClockArtwork.h"
#include "clock/ClockIds.h"
#include "clock/ScreenPixelSource.h"

#include <gtest/gtest.h>

using namespace pavix::clock;
using pavix::TimeCount;

namespace {

// Stands in for the screen behind the face: it answers with a set colour and counts the questions.
class FakePixel : public IScreenPixelSource {
  public:
    bool readable = true;
    QRgb color = 0;
    int reads = 0;
    // The colour is filled in even for a failed read, so only the return value tells that it must
    // not be used.
    bool PixelAt(QPoint, QRgb* c) override {
        ++reads;
        *c = color;
        return readable;
    }
};

class Face : public ::testing::Test {
  protected:
    void SetUp() override {
        clocktest::App();
        face.SetPixelSource(&pixel);
        face.SetFollowClock(0);
        face.SetFaceBitmaps(kSkins[kTransparencySkin].faceBitmap, IDB_DIGITAL_BOX);
        face.resize(face.GetFaceSize());
        // The first colour is the second hand's. The other two are black, so a white hand can only
        // come from the contrast choice.
        face.SetHandColors(qRgb(220, 20, 60), qRgb(0, 0, 0), qRgb(0, 0, 0));
    }
    // Renders into an image, so the face need not be shown.
    QImage Paint(TimeCount count) {
        face.SetTimeCount(count);
        QImage frame;
        EXPECT_TRUE(face.Render(frame));
        return frame;
    }
    // Drops the alpha byte, so a pixel can be compared with a plain 0xRRGGBB value.
    static QRgb At(const QImage& img, int x, int y) { return img.pixel(x, y) & 0xFFFFFF; }

    // SetUp would be too late for this: the members are built with the fixture, before it runs.
    clocktest::AppGuard app; // before any widget
    // Declared before face, which is given its address, and so destroyed after it.
    FakePixel pixel;
    CAnalogTimer face;
};

TEST_F(Face, EveryFaceIsFourHundredSquareWithKeyOutsideTheDial) {
    for (const SkinEntry& skin : kSkins) {
        const QImage img = LoadClockBitmap(skin.faceBitmap);
        ASSERT_EQ(img.size(), QSize(400, 400)) << skin.shortName;
        EXPECT_EQ(img.pixel(0, 0), kKeyColor) << skin.shortName;
        EXPECT_EQ(img.pixel(399, 399), kKeyColor) << skin.shortName;
        EXPECT_NE(img.pixel(200, 30), kKeyColor) << skin.shortName << " has a mark at 12";
    }
    const QImage box = LoadClockBitmap(IDB_DIGITAL_BOX);
    EXPECT_EQ(box.size(), QSize(51, 20));
    // An unknown id gives a null image.
    EXPECT_TRUE(LoadClockBitmap(999).isNull());
}

TEST_F(Face, PaintsNothingWithoutBothBitmaps) {
    CAnalogTimer bare;
    bare.resize(400, 400);
    QImage frame;
    EXPECT_FALSE(bare.Render(frame));
    // 0 stands for no bitmap, so a dial without the digital box is still not painted.
    bare.SetFaceBitmaps(IDB_FACE_DARK_BLUE, 0);
    EXPECT_FALSE(bare.Render(frame));
}

// One row of the table: whether the screen can be read, its colour, and the colour both hands must
// take.
struct ContrastCase {
    const char* name;
    bool readable;
    QRgb behind;
    QRgb hands;
};

// GoogleTest finds this by argument type and prints the name in a failure instead of the struct's
// raw bytes.
void PrintTo(const ContrastCase& c, std::ostream* os) {
    *os << c.name;
}

class FaceContrast : public Face, public ::testing::WithParamInterface<ContrastCase> {};

// 255 - brightness below 105 is a light background (black hands), else white.
TEST_P(FaceContrast, HourAndMinuteHandsFollowTheScreenBehind) {
    const ContrastCase& c = GetParam();
    pixel.readable = c.readable;
    pixel.color = c.behind;
    face.SetAutoContrast(1);
    // 3:00:30 points the hour hand right, the minute hand up and the second hand down from (200,
    // 200), so each can be sampled apart from the others.
    const QImage frame = Paint({3, 0, 30, 1});
    // One read serves both hands.
    EXPECT_EQ(pixel.reads, 1);
    // Tips: pixels only the main line of each hand reaches.
    EXPECT_EQ(At(frame, 298, 200), c.hands) << "hour hand";
    EXPECT_EQ(At(frame, 200, 77), c.hands) << "minute hand";
}

// The last argument turns a case's name into part of the test's name, so it must be unique and
// free of blanks.
INSTANTIATE_TEST_SUITE_P(
    Cases, FaceContrast,
    ::testing::Values(ContrastCase{"White", true, 0xFFFFFF, 0x000000},
                      ContrastCase{"LightGrey", true, 0x979797, 0x000000},  // 255 - 151 = 104
                      ContrastCase{"JustDarker", true, 0x959595, 0xFFFFFF}, // 255 - 149 = 106
                      ContrastCase{"DarkBlue", true, 0x10205A, 0xFFFFFF},
                      ContrastCase{"UnreadableUsesMinuteColour", false, 0, 0xFFFFFF}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Face, BlendsHandsWithTheDesktopColourNotTheKey) {
    pixel.color = 0xFFFFFF;
    face.SetAutoContrast(1);
    const QImage frame = Paint({3, 0, 30, 1});
    // Around the hour hand's tapering lines nothing is a mix with magenta.
    for (int x = 211; x < 260; ++x) {
        // x ends at 259 because the digital box begins at 260.
        for (int y = 196; y <= 204; ++y) {
            const QRgb c = At(frame, x, y);
            if (c != (kKeyColor & 0xFFFFFF)) {
                // A black hand mixed with a white screen gives greys, where red equals green,
                // while magenta would leave more red than green. Red 220 lets the second hand's
                // own colour pass.
                EXPECT_TRUE(qRed(c) == qGreen(c) || qRed(c) == 220) << x << "," << y;
            }
        }
    }
}

TEST_F(Face, WithoutContrastHandsKeepTheirColoursAndTheScreenIsNotRead) {
    const QImage frame = Paint({3, 0, 30, 1});
    EXPECT_EQ(pixel.reads, 0);
    EXPECT_EQ(At(frame, 298, 200), 0x000000u);
    // At 30 seconds the hand points straight down, through the point 100 below the centre.
    EXPECT_EQ(At(frame, 200, 300), qRgb(220, 20, 60) & 0xFFFFFF) << "second hand at 30";
}

TEST_F(Face, HiddenHandsAreNotDrawn) {
    face.EnableHourHand(0);
    face.EnableSecondHand(0);
    const QImage frame = Paint({3, 0, 30, 1});
    // Between the centre and the digital box the hour hand would cross the clear dial.
    for (int x = 211; x < 260; ++x)
        EXPECT_EQ(frame.pixel(x, 200), kKeyColor) << x;
    // The second hand's red would be here if it were drawn.
    EXPECT_EQ(frame.pixel(200, 300), kKeyColor);
    EXPECT_EQ(At(frame, 200, 77), 0x000000u) << "the minute hand stays";
}

TEST_F(Face, DigitalBoxShowsMinutesAndSeconds) {
    const QImage zero = Paint({0, 0, 0, 2});
    const QImage nine = Paint({0, 9, 59, 2});
    EXPECT_EQ(face.DigitalText(), "09:59");
    // At nine minutes the minute hand passes above this box: 60 right of the centre it is about 44
    // up, near y 156, and the box starts at 190. The differences counted are therefore the digits.
    const QRect box(260, 190, 51, 20);
    int dark = 0, differ = 0;
    for (int y = box.top(); y <= box.bottom(); ++y) {
        for (int x = box.left(); x <= box.right(); ++x) {
            // A comparison adds 1 when true, so both sums count pixels.
            dark += qGray(nine.pixel(x, y)) < 80;
            differ += nine.pixel(x, y) != zero.pixel(x, y);
        }
    }
    EXPECT_GT(dark, 20) << "digits are drawn in black";
    EXPECT_GT(differ, 10) << "the text follows the count";
    // The left edge keeps the bitmap's own pixel: the box is drawn unscaled at x 260 and the text
    // does not reach its border.
    EXPECT_EQ(nine.pixel(box.left(), box.top() + 10),
              LoadClockBitmap(IDB_DIGITAL_BOX).pixel(0, 10));
}

// No event loop runs between the calls, so this checks the timer's state and not a tick.
TEST_F(Face, StartAndStopRunTheOneSecondTimer) {
    EXPECT_FALSE(face.IsRunning());
    face.StartClock();
    EXPECT_TRUE(face.IsRunning());
    EXPECT_FALSE(face.IsStopped());
    face.StopClock();
    EXPECT_FALSE(face.IsRunning());
    EXPECT_TRUE(face.IsStopped());
}

} // namespace
