// One 1920 x 1080 BGRx PipeWire frame into the recorder's 24-bit frame
// buffer, beside a plain memcpy of the same bytes.
#include "medialib/PipeWireStream.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

constexpr int kW = 1920, kH = 1080;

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
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(src.size()));
}
BENCHMARK(BM_BgrxToFrameBuffer);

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

// The reference: the same frame's bytes copied as they are.
void BM_MemcpySameBytes(benchmark::State& state) {
    const std::vector<std::uint8_t> src = Frame();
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
