// Throughput of BLOB compression per mode, on curve text as the station stores it and on
// incompressible bytes.
#include "db/storage/QTblCompress.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

namespace {

using TBytes = std::vector<std::uint8_t>;

// Builds text of semicolon-separated lines; i = 2561 gives the first field "1.000390". A linear
// congruential step drives the second field: an integer part from -20 to 19 and five fraction
// digits. The last line is cut off at size.
TBytes CurveText(std::size_t size)
{
    TBytes out;
    std::uint32_t x = 1;
    for (int i = 0; out.size() < size; ++i) {
        x = x * 1103515245u + 12345u;
        char line[64];
        // (i % 2560) * 390 is at most 998,010, so it always fits six digits.
        const int n = std::snprintf(line, sizeof line, "%d.%06d;%d.%05u;\r\n", i / 2560, (i % 2560) * 390,
            static_cast<int>((x >> 16) % 40) - 20, (x >> 8) % 100000);
        out.insert(out.end(), line, line + n);
    }
    out.resize(size);
    return out;
}

TBytes RandomBytes(std::size_t size)
{
    std::mt19937 gen(42);
    TBytes out(size);
    for (auto& b : out)
        b = static_cast<std::uint8_t>(gen());
    return out;
}

const TBytes& Input(int kind)
{
    // Built once at first use: 1 MiB of text and 256 KiB of random bytes.
    static const TBytes text = CurveText(1 << 20);
    static const TBytes random = RandomBytes(1 << 18);
    return kind == 0 ? text : random;
}

void BM_Compress(benchmark::State& state)
{
    // range(0) is the mode and range(1) the input, in the order of the registration arguments.
    const TBytes& in = Input(static_cast<int>(state.range(1)));
    const auto mode = static_cast<std::uint8_t>(state.range(0));
    TBytes out;
    std::int32_t size = 0;
    for (auto _ : state) {
        if (!quill::obCompressBuffer(in.data(), static_cast<std::int32_t>(in.size()), out, size, mode))
            state.SkipWithError("compression failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(
        static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(in.size()));
    // size holds the compressed length from the last iteration; the ratio is compressed size over
    // original size.
    state.counters["ratio"] = static_cast<double>(size) / static_cast<double>(in.size());
}

void BM_Decompress(benchmark::State& state)
{
    const TBytes& in = Input(static_cast<int>(state.range(1)));
    const auto mode = static_cast<std::uint8_t>(state.range(0));
    TBytes packed;
    std::int32_t packedSize = 0;
    // Compressed once, outside the timed loop, so only decompression is measured.
    quill::obCompressBuffer(in.data(), static_cast<std::int32_t>(in.size()), packed, packedSize, mode);
    TBytes out;
    for (auto _ : state) {
        // Reset every iteration, so each call starts from the original length.
        std::int32_t size = static_cast<std::int32_t>(in.size());
        if (!quill::obDecompressBuffer(packed.data(), packedSize, out, size, mode))
            state.SkipWithError("decompression failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(
        static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(in.size()));
}

// Arguments: mode, input (0 curve text, 1 random bytes).
BENCHMARK(BM_Compress)->ArgsProduct({{1, 2, 3}, {0, 1}})->Unit(benchmark::kMillisecond);
// Three modes times two inputs give six runs of each benchmark.
BENCHMARK(BM_Decompress)->ArgsProduct({{1, 2, 3}, {0, 1}})->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
