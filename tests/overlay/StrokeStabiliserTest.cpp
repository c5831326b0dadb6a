// The ink stabiliser: a steady still pen, a fast line followed closely, exact
// ends, raw when off; and the overlay's pens drawing through it.
#include "OverlayTestSupport.h"

#include "overlay/CStrokeStabiliser.h"
#include "overlay/HotKeyActions.h"

#include <cmath>
#include <random>

namespace pavix::overlay::test {
namespace {

constexpr double kStepMs = 5.0; // a 200 Hz pen

double Distance(QPointF a, QPointF b) {
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

// A still pen and one crawling at 60 pixels a second, with up to 2 pixels of
// jitter: the steadied point keeps near the true one and most jitter goes.
TEST(StrokeStabiliserTest, StillOrCrawlingNoisyPenIsHeldSteady) {
    for (double speed : {0.0, 60.0}) {
        SCOPED_TRACE(speed);
        std::mt19937 random(7);
        std::uniform_real_distribution<double> noise(-2.0, 2.0);
        CStrokeStabiliser filter;
        filter.Start({400, 300}, 0);
        double rawSq = 0, outSq = 0;
        int n = 0;
        for (int i = 1; i <= 400; ++i) {
            const QPointF pen(400 + speed * i * kStepMs / 1000, 300);
            const QPointF raw = pen + QPointF(noise(random), noise(random));
            const QPointF out = filter.Next(raw, i * kStepMs);
            if (i < 40)
                continue; // the first 200 ms
            // Still, the distance from the pen; crawling, from its line.
            const double off = speed == 0 ? Distance(out, pen) : std::abs(out.y() - pen.y());
            const double rawOff = speed == 0 ? Distance(raw, pen) : std::abs(raw.y() - pen.y());
            EXPECT_LT(off, 1.0) << "sample " << i;
            rawSq += rawOff * rawOff;
            outSq += off * off;
            ++n;
        }
        EXPECT_LT(std::sqrt(outSq / n), 0.3 * std::sqrt(rawSq / n));
    }
}

// Lines from a brisk 300 to 3000 pixels a second, started at full speed,
// are followed within 8 ms all along, and still smoothed.
TEST(StrokeStabiliserTest, MovingLinesAreFollowedWithinLag) {
    for (double speed : {0.3, 0.8, 3.0}) { // pixels a millisecond
        SCOPED_TRACE(speed);
        CStrokeStabiliser filter;
        filter.Start({100, 200}, 0);
        double worstLagMs = 0;
        for (int i = 1; i <= 80; ++i) {
            const double t = i * kStepMs;
            const QPointF out = filter.Next({100 + speed * t, 200}, t);
            EXPECT_DOUBLE_EQ(out.y(), 200.0);
            worstLagMs = std::max(worstLagMs, (100 + speed * t - out.x()) / speed);
        }
        EXPECT_LE(worstLagMs, 8.0);
        EXPECT_GT(worstLagMs, 0.0); // it does smooth
    }
}

TEST(StrokeStabiliserTest, StrokeStartsAndEndsOnThePen) {
    CStrokeStabiliser filter;
    EXPECT_EQ(filter.Start({10, 20}, 0), QPointF(10, 20));
    filter.Next({30, 25}, 5);
    const QPointF inside = filter.Next({50, 20}, 10);
    EXPECT_NE(inside, QPointF(50, 20));
    EXPECT_EQ(filter.Finish(), QPointF(50, 20));
    EXPECT_FALSE(filter.Running());
    EXPECT_EQ(filter.Last(), QPointF(50, 20));
    // The next stroke starts afresh, without the last one's speed.
    EXPECT_EQ(filter.Next({500, 400}, 15), QPointF(500, 400));
}

TEST(StrokeStabiliserTest, OffPassesEveryPointAsIs) {
    CStrokeStabiliser filter;
    filter.SetEnabled(false);
    filter.Start({0, 0}, 0);
    for (int i = 1; i < 20; ++i) {
        const QPointF raw(i * 3.0, (i % 2) * 4.0);
        EXPECT_EQ(filter.Next(raw, i * kStepMs), raw);
    }
}

// ---- the overlay's strokes --------------------------------------------------

// A zigzag 3 pixels either side of y = 300 that crawls right at 100 pixels a
// second, drawn with a 2-pixel blue pen, by mouse moves or by pen samples,
// 5 ms apart.
struct InkCase {
    const char* name;
    bool samples;
    bool smoothing;
};

class InkPathTest : public OverlayFixture, public ::testing::WithParamInterface<InkCase> {
  protected:
    static QPoint Zig(int i) { return {100 + i / 2, i % 2 ? 303 : 297}; }
    static constexpr int kPoints = 101;

    void DrawZigzag() {
        Command(ID_BLUE_PENCIL);
        O().Pen().width = 2;
        O().SetInkSmoothing(GetParam().smoothing);
        if (!GetParam().samples) {
            O().OnLButtonDown(Zig(0));
            for (int i = 0; i < kPoints; ++i) {
                m_clock.Advance(5);
                O().OnMouseMove(Zig(i));
            }
            O().OnLButtonUp(Zig(kPoints - 1));
            return;
        }
        for (int i = 0; i < kPoints; ++i) {
            auto s = std::make_unique<PenSample>();
            s->time = 50000 + 5 * i;
            s->x = Zig(i).x();
            s->y = Zig(i).y();
            O().OnPenSample(std::move(s));
        }
        Pump(250); // no release: the pause ends the stroke
    }
    bool Inked(QPoint p) {
        const QRgb c = O().Canvas().pixel(p);
        return qBlue(c) - qRed(c) > 80;
    }
    // Inked pixels on the zigzag's outer rows in the middle of the stroke.
    int OuterPixels() {
        int n = 0;
        for (int x = 110; x < 140; ++x)
            for (int y : {297, 303})
                n += Inked({x, y});
        return n;
    }
};

TEST_P(InkPathTest, StrokeGoesThroughTheStabiliserOnlyWhenOn) {
    DrawZigzag();
    if (GetParam().smoothing)
        EXPECT_EQ(OuterPixels(), 0);
    else
        EXPECT_GE(OuterPixels(), 20);
    // Either way the ink starts and ends exactly on the pen (samples start
    // at their second one).
    const QPoint first = Zig(GetParam().samples ? 1 : 0), last = Zig(kPoints - 1);
    EXPECT_TRUE(Inked(first));
    EXPECT_TRUE(Inked(last));
}

INSTANTIATE_TEST_SUITE_P(Paths, InkPathTest,
                         ::testing::Values(InkCase{"MouseOn", false, true},
                                           InkCase{"MouseOff", false, false},
                                           InkCase{"SamplesOn", true, true},
                                           InkCase{"SamplesOff", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(OverlayFixture, EraserTakesTheRawPath) {
    Command(ID_RED_PENCIL);
    O().DrawSegment(QPointF(0, 300), QPointF(999, 300), 0xFFFF0000u, 40);
    Command(ID_ERASER); // small: a 50-pixel square
    Command(ID_MENU_RUBBER_SMALL);
    Stroke({{100, 300}, {200, 300}, {400, 300}}, 5);
    // Erased at the raw points, not at a lagging steadied one.
    EXPECT_EQ(Rgb(O().Canvas(), 415, 300), 0x646464u); // on the way from (200, 100)
    EXPECT_EQ(Rgb(O().Canvas(), 200, 300), 0x646464u);
    EXPECT_EQ(Rgb(O().Canvas(), 300, 300), 0xFF0000u);
}

// A pen chosen by hot key in the middle of an eraser stroke starts its ink
// where the pen is, not where the last pen stroke ended.
TEST_F(OverlayFixture, PenChosenMidStrokeStartsAtThePen) {
    Command(ID_BLUE_PENCIL);
    Stroke({{100, 100}, {150, 100}, {200, 100}}, 5);
    Command(ID_ERASER);
    O().OnLButtonDown({600, 500});
    for (int x : {600, 610, 620}) {
        m_clock.Advance(5);
        O().OnMouseMove({x, 500});
    }
    O().OnHotKeyCode(ACTION_UP); // the red pen
    for (int x : {630, 640, 650}) {
        m_clock.Advance(5);
        O().OnMouseMove({x, 500});
    }
    O().OnLButtonUp({650, 500});
    EXPECT_EQ(Rgb(O().Canvas(), 415, 300), 0x646464u); // on the way from (200, 100)
    EXPECT_EQ(Rgb(O().Canvas(), 640, 500), 0xFF0000u);
}

} // namespace
} // namespace pavix::overlay::test
