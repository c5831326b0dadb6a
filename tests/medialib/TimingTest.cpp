// Time index of frames, interleave groups and the compressor's size search.
#include "medialib/CaptureSettings.h"
#include "medialib/RecordTiming.h"
#include "medialib/VideoCompressor.h"

#include <gtest/gtest.h>

TEST(RecordTiming, FrameIndexFromElapsedTime) {
    struct Case {
        std::uint32_t elapsed;
        int timeLapse;
        std::int64_t previous, expected;
    } cases[] = {
        {1234, 5, 0, 246},   // 200 slots a second
        {1236, 5, 246, 247}, //
        {1239, 5, 247, 247}, // the same 5 ms slot: not a new index
        {999, 1000, 0, 0},   //
        {1000, 1000, 0, 1},  //
        {10, 2000, 7, 8},    // time-lapse: every frame the next index
        {50000, 2000, 8, 9}, //
        {3, 1, 0, 3},        //
    };
    for (const Case& c : cases)
        EXPECT_EQ(FrameIndexFor(c.elapsed, c.timeLapse, c.previous), c.expected)
            << c.elapsed << " ms, lapse " << c.timeLapse;
}

TEST(RecordTiming, InterleaveGroup) {
    EXPECT_EQ(InterleaveEvery(200, 100, 0), 20); // the defaults: 100 ms of video
    EXPECT_EQ(InterleaveEvery(200, 100, 1), 100);
    EXPECT_EQ(InterleaveEvery(200, 1, 0), 1); // 0.2 becomes 1
    EXPECT_EQ(InterleaveEvery(30, 1000, 0), 30);
    EXPECT_EQ(InterleaveEvery(30, 0, 1), 1);
}

TEST(Compressor, AlignmentSearchSizes) {
    // 1366 x 768 on a 1366-wide mirror cannot round up past the edge.
    auto tight = AlignmentCandidates(1366, 768, 1366, 768);
    ASSERT_EQ(tight.size(), 3u);
    EXPECT_EQ(tight[0], QSize(1366, 768));
    EXPECT_EQ(tight[1], QSize(1364, 768));
    EXPECT_EQ(tight[2], QSize(1360, 768));
    auto roomy = AlignmentCandidates(1366, 767, 1920, 1080);
    EXPECT_EQ(roomy[0], QSize(1366, 768));
    EXPECT_EQ(roomy[1], QSize(1368, 768));
    EXPECT_EQ(roomy[2], QSize(1368, 768));
}

TEST(Compressor, CodesMapOntoEncoders) {
    for (const char* code : {"MSVC", "msvc", "CRAM", "CVID", "XVID", "FMP4", "MJPG", "DIB "}) {
        const std::uint32_t fcc =
            std::uint32_t(std::uint8_t(code[0])) | std::uint32_t(std::uint8_t(code[1])) << 8 |
            std::uint32_t(std::uint8_t(code[2])) << 16 | std::uint32_t(std::uint8_t(code[3])) << 24;
        const VideoCompressor* c = FindVideoCompressor(fcc);
        ASSERT_NE(c, nullptr) << code;
        EXPECT_TRUE(CompressorAccepts(*c, 320, 240)) << code;
    }
    EXPECT_EQ(FindVideoCompressor(MakeFourCC("DIVX")), nullptr);
    EXPECT_TRUE(IsBannedCompressor(MakeFourCC("DIVX")));
    EXPECT_TRUE(IsBannedCompressor(MakeFourCC("iv50")));
    EXPECT_FALSE(IsBannedCompressor(kFourCC_MSVC));
    // Video 1 works on 4 x 4 blocks only.
    const VideoCompressor* msvc = FindVideoCompressor(kFourCC_MSVC);
    EXPECT_FALSE(CompressorAccepts(*msvc, 1366, 768));
    EXPECT_TRUE(CompressorAccepts(*msvc, 1364, 768));
}
