// One 1920 x 1080 BGRx PipeWire frame into the recorder's 24-bit frame
// buffer, beside a plain memcpy of the same bytes and beside swscale's own
// unscaled conversion of it.
#include "medialib/PipeWireStream.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <cstring>
#include <vector>

namespace {

constexpr int kW = 1920, kH = 1080;

// Fills 8,294,400 bytes with a fixed pattern, keeping the low 8 bits of i * 131 / 8: the first
// pixel is 0, 16, 32, 49. The benchmarks that call it thus read identical input, with the unused
// fourth byte filled as well.
std::vector<std::uint8_t> Frame() {
    std::vector<std::uint8_t> f(std::size_t(kW) * kH * 4);
    for (std::size_t i = 0; i < f.size(); ++i)
        f[i] = std::uint8_t(i * 131u >> 3);
    return f;
}

void BM_BgrxToFrameBuffer(benchmark::State& state) {
    const std::vector<std::uint8_t> src = Frame();
    std::vector<std::uint8_t> dst(std::size_t(kW) * kH * 3);
    for (auto _ : state) {
        ConvertToBgr24(src.data(), kW * 4, StreamPixels::BGRx, dst.data(), kW * 3, 0, 0, kW, kH);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    // Counts the 4 source bytes per pixel, not the 3 written, so the rate can be set beside
    // BM_MemcpySameBytes, which moves the same number of source bytes.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(src.size()));
}
BENCHMARK(BM_BgrxToFrameBuffer);

// Here red comes first in the source, so the bytes must be swapped as well as packed: the first
// pixel 0, 16, 32, 49 becomes 32, 16, 0, where BGRx gives 0, 16, 32.
void BM_RgbxToFrameBuffer(benchmark::State& state) {
    const std::vector<std::uint8_t> src = Frame();
    std::vector<std::uint8_t> dst(std::size_t(kW) * kH * 3);
    for (auto _ : state) {
        ConvertToBgr24(src.data(), kW * 4, StreamPixels::RGBx, dst.data(), kW * 3, 0, 0, kW, kH);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(src.size()));
}
BENCHMARK(BM_RgbxToFrameBuffer);

// The library's way: swscale's unscaled BGR0 to BGR24 converter.
void BM_SwscaleBgrxToFrameBuffer(benchmark::State& state) {
    const std::vector<std::uint8_t> src = Frame();
    std::vector<std::uint8_t> dst(std::size_t(kW) * kH * 3);
    // Source and target sizes are equal, so no scaling is involved. The context is made once,
    // outside the timing, and freed after the loop.
    SwsContext* sws = sws_getContext(kW, kH, AV_PIX_FMT_BGR0, kW, kH, AV_PIX_FMT_BGR24, SWS_POINT,
                                     nullptr, nullptr, nullptr);
    const std::uint8_t* const in[] = {src.data()};
    const int inStride[] = {kW * 4};
    std::uint8_t* const out[] = {dst.data()};
    const int outStride[] = {kW * 3};
    for (auto _ : state) {
        sws_scale(sws, in, inStride, 0, kH, out, outStride);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    sws_freeContext(sws);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(src.size()));
}
BENCHMARK(BM_SwscaleBgrxToFrameBuffer);

// The reference: the same frame's bytes copied as they are.
void BM_MemcpySameBytes(benchmark::State& state) {
    const std::vector<std::uint8_t> src = Frame();
    // Sized as the source, so this copy writes 8,294,400 bytes where the conversions write
    // 6,220,800.
    std::vector<std::uint8_t> dst(src.size());
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), src.size());
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(src.size()));
}
BENCHMARK(BM_MemcpySameBytes);

} // namespace

BENCHMARK_MAIN();
