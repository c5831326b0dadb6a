/*
 * Drives CScanDecoder with hand-built 62-byte payloads through its three stages: a header that
 * sets thresholds and beam counts, baseline chunks that fill the idle intensities, and frames that
 * yield pen positions. The order matters, because chunks have no beams to fill before a header is
 * accepted, and the frame fixture completes the baseline before it scans. A frame arrives as an x
 * half and a y half paired by sequence number. Its detection goes into the current record and then
 * into the history from which the reported point is averaged.
 */
#include "platform/MulDiv.h"
#include "pointer/CScanDecoder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace pavix {
namespace {

using Payload = std::array<std::uint8_t, 62>;
using Beams = std::array<std::uint8_t, kHalfBeams>;

// The beam counts are big-endian, n2 for x and n1 for y. The dark level travels with 10 added, so
// a level of 10 is sent as 20.
Payload Header(int xThr, int yThr, int darkPlus10, int fourth, int n2, int n1) {
    Payload p{};
    p[0] = 0x12, p[1] = 0x34, p[2] = 0x56, p[3] = 0x78;
    p[4] = static_cast<std::uint8_t>(xThr);
    p[5] = static_cast<std::uint8_t>(yThr);
    p[6] = static_cast<std::uint8_t>(darkPlus10);
    p[7] = static_cast<std::uint8_t>(fourth);
    p[8] = static_cast<std::uint8_t>(n2 >> 8), p[9] = static_cast<std::uint8_t>(n2);
    p[10] = static_cast<std::uint8_t>(n1 >> 8), p[11] = static_cast<std::uint8_t>(n1);
    return p;
}

// Bytes 4 and 5 hold the big-endian index of the first beam, and 56 equal intensities fill the
// rest of the payload.
Payload Chunk(int first, std::uint8_t value) {
    Payload p{};
    p[4] = static_cast<std::uint8_t>(first >> 8), p[5] = static_cast<std::uint8_t>(first);
    std::memset(p.data() + 6, value, 56);
    return p;
}

// Beams are numbered across both axes, y first and then x, so an x half starts at or after the y
// beam count. The sequence is cut to one byte, which still matches within a pair.
Payload Half(int first, int sequence, const Beams& data) {
    Payload p{};
    p[0] = 0x80, p[3] = 0x07;
    p[4] = static_cast<std::uint8_t>(first >> 8), p[5] = static_cast<std::uint8_t>(first);
    p[6] = static_cast<std::uint8_t>(sequence);
    std::memcpy(p.data() + 7, data.data(), data.size());
    return p;
}

TEST(ScanHeader, RangesDecideAcceptance) {
    struct Case {
        int xThr, yThr, dark, fourth, n2, n1;
        std::uint8_t code;
    } cases[] = {
        {30, 30, 20, 60, 80, 60, kRequestBaseline},
        {10, 60, 70, 30, 1, 1, kRequestBaseline},
        {30, 30, 20, 120, 500, 500, kRequestBaseline},
        {61, 30, 20, 60, 80, 60, kRequestHeaderAgain},
        {30, 9, 20, 60, 80, 60, kRequestHeaderAgain},
        {30, 30, 19, 60, 80, 60, kRequestHeaderAgain},
        {30, 30, 71, 60, 80, 60, kRequestHeaderAgain},
        {30, 30, 5, 60, 80, 60, kRequestHeaderAgain},
        {30, 30, 20, 29, 80, 60, kRequestHeaderAgain},
        {30, 30, 20, 121, 80, 60, kRequestHeaderAgain},
        {30, 30, 20, 60, 80, 0, kRequestHeaderAgain},
        {30, 30, 20, 60, 0, 60, kRequestHeaderAgain},
        {30, 30, 20, 60, 501, 500, kRequestHeaderAgain}, // more beams than the store holds
    };
    // The first three rows sit on the accepted limits: thresholds 10 to 60, dark byte 20 to 70,
    // fourth value 30 to 120, beam counts from 1 and at most 1000 in total. The other rows break
    // one rule each, the last with 501 + 500 = 1001 beams.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.xThr << " " << c.yThr << " " << c.dark << " "
                                        << c.fourth << " " << c.n2 << " " << c.n1);
        CScanDecoder d;
        // A fresh decoder for each row keeps an accepted header from leaking into the next check
        // of valid.
        d.Reset();
        d.OnScanHeader(Header(c.xThr, c.yThr, c.dark, c.fourth, c.n2, c.n1).data());
        EXPECT_EQ(d.RequestCode(), c.code);
        EXPECT_EQ(d.Header().valid, c.code == kRequestBaseline);
    }
}

TEST(ScanHeader, RejectedHeaderKeepsTheAcceptedGeometry) {
    CScanDecoder d;
    d.Reset();
    d.OnScanHeader(Header(30, 30, 20, 60, 80, 60).data());
    // 900 + 900 beams exceed the limit of 1000, so this header must not replace the 80 x beams
    // already accepted.
    d.OnScanHeader(Header(30, 30, 20, 60, 900, 900).data());
    EXPECT_EQ(d.RequestCode(), kRequestHeaderAgain);
    EXPECT_EQ(d.Header().xBeams, 80);
    std::uint8_t req[6];
    d.RequestBytes(req);
    EXPECT_EQ(req[1], kRequestHeaderAgain);
    EXPECT_EQ(req[5], 0); // a new code clears reply seen
}

TEST(ScanBaseline, ChunksCompleteOnTheLastBeam) {
    CScanDecoder d;
    d.Reset();
    d.OnScanHeader(Header(30, 30, 20, 60, 50, 50).data());
    d.OnScanBaseline(Chunk(0, 200).data());
    EXPECT_EQ(d.RequestCode(), kRequestBaseline);
    EXPECT_FALSE(d.IsBaselineComplete());
    // There are 50 + 50 = 100 beams. This chunk spans 56 to 111, so only its first 44 values
    // belong to the frame.
    d.OnScanBaseline(Chunk(56, 201).data());
    EXPECT_EQ(d.RequestCode(), kRequestDone);
    EXPECT_TRUE(d.IsBaselineComplete());
    EXPECT_EQ(d.Baseline(99), 201);
    EXPECT_EQ(d.Baseline(100), 0); // past the last beam: not copied
}

TEST(ScanBaseline, LastChunkFirstWaitsForItAgain) {
    CScanDecoder d;
    d.Reset();
    d.OnScanHeader(Header(30, 30, 20, 60, 50, 50).data());
    d.OnScanBaseline(Chunk(56, 200).data());
    // Filling the gap does not complete the baseline by itself; the chunk holding the last beam
    // has to arrive once more.
    d.OnScanBaseline(Chunk(0, 200).data());
    EXPECT_FALSE(d.IsBaselineComplete());
    d.OnScanBaseline(Chunk(56, 200).data());
    EXPECT_TRUE(d.IsBaselineComplete());
}

TEST(ScanBaseline, ChunksOutsideTheFrameAreIgnored) {
    CScanDecoder d;
    d.Reset();
    d.OnScanBaseline(Chunk(0, 200).data()); // no header yet: no beams to fill
    EXPECT_FALSE(d.IsBaselineComplete());
    d.OnScanHeader(Header(30, 30, 20, 60, 500, 500).data());
    d.OnScanBaseline(Chunk(1001, 200).data());
    d.OnScanBaseline(Chunk(0xFFFF, 200).data());
    d.OnScanBaseline(Chunk(1000, 200).data()); // just past the end: bounded, harmless
    EXPECT_FALSE(d.IsBaselineComplete());
    EXPECT_EQ(d.Baseline(999), 0);
}

// A frame of 60 y beams and 80 x beams, idle intensity 200, dark level 10,
// thresholds 30 %. Both axes have a step of 52 units per beam.
class ScanFrameTest : public ::testing::Test {
  protected:
    static constexpr int kN1 = 60, kN2 = 80, kStep = 52, kDark = 10;

    ScanFrameTest() {
        d.Reset();
        d.OnScanHeader(Header(30, 30, kDark + 10, 60, kN2, kN1).data());
        // Three chunks of 56 starting at 0, 56 and 112 cover all 140 beams, sent in ascending
        // order so that the last one completes the baseline.
        for (int s : {0, 56, 112})
            d.OnScanBaseline(Chunk(s, 200).data());
        EXPECT_TRUE(d.IsBaselineComplete());
    }

    static Beams Idle() {
        Beams b;
        b.fill(200);
        return b;
    }
    // A three-beam shadow at local index at, edge beams first and last.
    static Beams Shadow(int at, std::uint8_t first = kDark, std::uint8_t last = kDark) {
        Beams b = Idle();
        b[at] = first;
        b[at + 1] = 0;
        b[at + 2] = last;
        return b;
    }
    // Sends the x half and then the y half under one new sequence number. The outcome comes from
    // the second call, since only then is the pair complete.
    ScanOutcome Scan(const Beams& x, const Beams& y, bool busy = false) {
        ++seq;
        d.OnScanFrame(kHalfBeams, Half(kN1, seq, x).data(), busy);
        return d.OnScanFrame(kHalfBeams, Half(0, seq, y).data(), busy);
    }
    // Light left on an edge beam, in position units: 0 at the dark level, a full step of 52 at
    // idle 200, and never negative.
    static int R(int data) { return std::max(0, MulDiv(data - kDark, kStep, 200 - kDark)); }

    CScanDecoder d;
    int seq = 0;
};

TEST_F(ScanFrameTest, ShadowInterpolatesBetweenItsEdges) {
    Scan(Shadow(10, 105, 48), Shadow(20));
    const TrackRecord r = d.Record(kCurrentRecord);
    EXPECT_EQ(r.valid, 1);
    EXPECT_EQ(r.xBeam, kN1 + 10);
    EXPECT_EQ(r.xWidth, 2);
    EXPECT_EQ(r.xMethod, kMethodNearest);
    // The edge beams 10 and 12 have their middle at 52 * 22 / 2 = 572. R(105) is 26 and R(48) is
    // 10, so the brighter first edge moves the position by 8, to 580.
    EXPECT_EQ(r.x, (kStep * 22 + R(105) - R(48)) / 2);
    EXPECT_EQ(r.x, 580);
    EXPECT_EQ(r.yBeam, 20);
    EXPECT_EQ(r.y, kStep * 42 / 2);
}

TEST_F(ScanFrameTest, NearestShadowToThePreviousBeamWins) {
    Scan(Shadow(10), Shadow(40));
    EXPECT_EQ(d.Record(kCurrentRecord).yBeam, 40);
    // Two shadows: the one closer below the previous beam is taken.
    Beams y = Shadow(5);
    // The previous beam is 40, so the shadow starting at 36 is 4 beams away and the one at 5 is 35
    // away.
    y[36] = y[37] = y[38] = 0;
    Scan(Shadow(10), y);
    EXPECT_EQ(d.Record(kCurrentRecord).yBeam, 36);
}

TEST_F(ScanFrameTest, SingleBeamShadowUsesFallback) {
    Beams x = Idle();
    x[20] = 50;
    Scan(x, Shadow(20));
    const TrackRecord r = d.Record(kCurrentRecord);
    EXPECT_EQ(r.valid, 1);
    EXPECT_EQ(r.xMethod, kMethodSingleBeam);
    EXPECT_EQ(r.xBeam, kN1 + 20);
    EXPECT_EQ(r.xWidth, 0);
    // Without two edges to interpolate between, the position is the beam itself: 20 * 52 = 1040.
    EXPECT_EQ(r.x, kStep * 40 / 2);
}

TEST_F(ScanFrameTest, WeakDipOnOneAxisUsesRatioFallback) {
    Beams y = Idle();
    y[30] = 170; // 15 % below idle: not a shadow, but above 8 %
    Scan(Shadow(10), y);
    TrackRecord r = d.Record(kCurrentRecord);
    EXPECT_EQ(r.valid, 1);
    EXPECT_EQ(r.yMethod, kMethodRatio);
    EXPECT_EQ(r.yBeam, 30);
    EXPECT_EQ(r.y, kStep * 60 / 2);

    y[30] = 186; // 7 %: too faint
    EXPECT_EQ(Scan(Shadow(10), y).kind, ScanOutcome::Up);
    EXPECT_EQ(d.Record(kCurrentRecord).valid, 0);
}

TEST_F(ScanFrameTest, NoShadowIsPenUpUnlessBusy) {
    Scan(Shadow(10), Shadow(20));
    // A second scan leaves history behind, so the loop below can show that pen up clears it.
    Scan(Shadow(10), Shadow(20));
    // While busy, an empty scan reports nothing; the same scan when not busy reports pen up.
    EXPECT_EQ(Scan(Idle(), Idle(), true).kind, ScanOutcome::None);
    EXPECT_EQ(Scan(Idle(), Idle()).kind, ScanOutcome::Up);
    for (int i = 0; i < kCurrentRecord; ++i)
        EXPECT_EQ(d.Record(i).valid, 0);
}

TEST_F(ScanFrameTest, FirstTouchScanOnlyEntersHistory) {
    EXPECT_EQ(Scan(Shadow(10), Shadow(20)).kind, ScanOutcome::None);
    EXPECT_EQ(d.Record(kNewestRecord).valid, 1);
    const ScanOutcome second = Scan(Shadow(10), Shadow(20));
    EXPECT_EQ(second.kind, ScanOutcome::Down);
    // Both scans hit the same place, so the average equals the shadow centres, beam 11 in x and
    // beam 21 in y.
    EXPECT_EQ(second.point, (MapPoint{kStep * 22 / 2, kStep * 42 / 2}));
    EXPECT_EQ(Scan(Shadow(10), Shadow(20), true).kind, ScanOutcome::None); // busy: no pointer
}

TEST_F(ScanFrameTest, MismatchedOrOutOfRangeHalvesChangeNothing) {
    Scan(Shadow(10), Shadow(20));
    const TrackRecord before = d.Record(kCurrentRecord);
    // The halves carry 77 and 78, so they are not a pair and must not produce a detection.
    d.OnScanFrame(kHalfBeams, Half(kN1, 77, Shadow(30)).data(), false);
    EXPECT_EQ(d.OnScanFrame(kHalfBeams, Half(0, 78, Shadow(40)).data(), false).kind,
              ScanOutcome::None);
    // A half holds 55 beams: starting at 86 it would end one past the 140 in the frame, and
    // starting at 10 it would overrun the 60 y beams. The bad y halves reuse 77, the number of the
    // first x half, so the test does not lean on a differing sequence to reject them.
    d.OnScanFrame(kHalfBeams, Half(kN1 + kN2 - 54, 79, Shadow(30)).data(), false); // past x end
    d.OnScanFrame(kHalfBeams, Half(10, 77, Shadow(40)).data(), false);             // past y end
    d.OnScanFrame(-3, Half(0, 77, Shadow(40)).data(), false);                      // short payload
    const TrackRecord after = d.Record(kCurrentRecord);
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
    EXPECT_EQ(after.yBeam, 20);
}

TEST_F(ScanFrameTest, LoneOutlierIsPulledToItsNeighbours) {
    for (int i = 0; i < 5; ++i)
        Scan(Shadow(10), Shadow(20));
    // This scan lands at 52 * 62 / 2 = 1612, against 572 for its neighbours. It can only be judged
    // once the next scan gives it a neighbour on both sides.
    Scan(Shadow(30), Shadow(20)); // 20 beams away
    Scan(Shadow(10), Shadow(20));
    // The outlier is now one behind the newest and sits at the midpoint.
    EXPECT_EQ(d.Record(kNewestRecord - 1).x, kStep * 22 / 2);
}

// Mean x of the newest m history records (the averaged point is taken before
// the current detection joins the history).
int MeanX(const CScanDecoder& d, int m) {
    long sum = 0;
    for (int i = 0; i < m; ++i)
        sum += d.Record(kNewestRecord - 1 - i).x;
    return static_cast<int>(sum / m);
}

TEST_F(ScanFrameTest, FastMotionAveragesSixPoints) {
    ScanOutcome out;
    for (int at = 2; at < 42; ++at) // one beam (52 units) per scan
        out = Scan(Shadow(at), Shadow(20));
    ASSERT_EQ(out.kind, ScanOutcome::Down);
    // At a steady 52 units per scan, one more point shifts the mean by 26, so the check against 7
    // pins the count exactly.
    EXPECT_EQ(out.point.x, MeanX(d, 6));
    EXPECT_NE(out.point.x, MeanX(d, 7));
}

TEST_F(ScanFrameTest, SlowMotionAveragesTwentyOnePoints) {
    // Half a unit per scan, made by dimming the shadow's first beam.
    ScanOutcome out;
    for (int k = 0; k < 36; ++k) {
        // The wanted light rises by 2 every second scan and x takes half of it, so x moves one
        // unit per two scans. At k = 35 it is 34, reached at data 133, still more than 30 % below
        // idle and so still a shadow.
        const int wanted = 2 * (k / 2);
        int data = kDark;
        while (R(data) < wanted)
            ++data;
        out = Scan(Shadow(10, static_cast<std::uint8_t>(data)), Shadow(20));
    }
    ASSERT_EQ(out.kind, ScanOutcome::Down);
    EXPECT_EQ(d.Record(kNewestRecord).x - d.Record(kNewestRecord - 20).x, 10);
    // The means differ enough to tell the window sizes apart: 21 points give 583 and 16 points
    // give 585.
    EXPECT_EQ(out.point.x, MeanX(d, 21));
    EXPECT_NE(out.point.x, MeanX(d, 16));
}

TEST_F(ScanFrameTest, HistoryExpiresAfter80ms) {
    Scan(Shadow(10), Shadow(20));
    // Exactly 80 ms is still kept. Below, 0x41 minus 0xFFFFFFF0 is 81 in unsigned arithmetic, so
    // the history expires although the later tick is the smaller number.
    EXPECT_FALSE(d.ExpireHistory(1000, 1080));
    EXPECT_EQ(d.Record(kNewestRecord).valid, 1);
    EXPECT_TRUE(d.ExpireHistory(0xFFFFFFF0u, 0x41)); // across the tick wrap
    EXPECT_EQ(d.Record(kNewestRecord).valid, 0);
    EXPECT_EQ(d.Record(kCurrentRecord).valid, 1); // the current detection stays
}

} // namespace
} // namespace pavix
