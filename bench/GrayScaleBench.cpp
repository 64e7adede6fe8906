// GrayScale through the canvas against the same rule applied to a raw 32-bit buffer, and the
// canvas's pixel access on its own, per bit depth and size.

#include "imaging/Grayscale.h"
#include "platform/graphics/TBitmap.h"
#include "platform/graphics/TCanvas.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Smooth gradients with a little noise, like a photograph; deterministic.
std::uint32_t photoPixel(int x, int y, int width, int height, std::uint32_t& seed)
{
    seed = seed * 1664525u + 1013904223u;
    const int noise = int(seed >> 28) - 8;
    const auto clamp = [](int v) { return v < 0 ? 0 : v > 255 ? 255 : v; };
    const int r = clamp(x * 255 / width + noise);
    const int g = clamp(y * 255 / height + noise);
    const int b = clamp(((x + y) * 255 / (width + height)) ^ 0x55);
    return std::uint32_t(r) | std::uint32_t(g) << 8 | std::uint32_t(b) << 16;
}

std::vector<RgbQuad> photoTable()
{
    std::vector<RgbQuad> table;
    for (int i = 0; i < 256; ++i)
        table.push_back(RgbQuad{std::uint8_t((i & 7) * 36), std::uint8_t(((i >> 3) & 7) * 36),
                                std::uint8_t((i >> 6) * 85), 0});
    return table;
}

Dib photoDib(int width, int height, int bpp)
{
    Dib dib = Dib::create(width, height, bpp);
    if (bpp == 8)
        dib.setColorTable(photoTable());
    std::uint32_t seed = 12345;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint32_t c = photoPixel(x, y, width, height, seed);
            if (bpp == 8)
                dib.row(y)[x] = std::uint8_t(((c >> 5) & 7) | (((c >> 13) & 7) << 3) | (((c >> 22) & 3) << 6));
            else
                dib.setPixel(x, y, toColor(c));
        }
    return dib;
}

void GrayScaleIntoDestination(benchmark::State& state)
{
    const int width = int(state.range(0)), height = int(state.range(1)), bpp = int(state.range(2));
    TBitmap source;
    source.SetImage(photoDib(width, height, bpp));
    TBitmap destination;
    for (auto _ : state) {
        GrayScale(&source, &destination, 20);
        benchmark::DoNotOptimize(destination.Image().bits().data());
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(width) * height);
}

// The same rule on a raw 0x00RRGGBB buffer: average, offset, clamp, the bottom-left colour spared.
void RawBaseline(benchmark::State& state)
{
    const int width = int(state.range(0)), height = int(state.range(1));
    std::vector<std::uint32_t> source(std::size_t(width) * height);
    std::uint32_t seed = 12345;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            source[std::size_t(y) * width + x] = photoPixel(x, y, width, height, seed);
    std::vector<std::uint32_t> target(source.size());
    const int offset = 20;
    for (auto _ : state) {
        const std::uint32_t transparent = source[std::size_t(height - 1) * width] & 0xFFFFFF;
        for (std::size_t i = 0; i < source.size(); ++i) {
            const std::uint32_t v = source[i];
            if ((v & 0xFFFFFF) == transparent) {
                target[i] = v;
                continue;
            }
            int level = int((v & 0xFF) + ((v >> 8) & 0xFF) + ((v >> 16) & 0xFF)) / 3 + offset;
            level = level < 0 ? 0 : level > 255 ? 255 : level;
            target[i] = std::uint32_t(level) * 0x010101u;
        }
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(width) * height);
}

void PixelsRead(benchmark::State& state)
{
    const int bpp = int(state.range(0));
    constexpr int width = 1000, height = 750;
    TBitmap bitmap;
    bitmap.SetImage(photoDib(width, height, bpp));
    TCanvas* canvas = bitmap.Canvas();
    for (auto _ : state) {
        std::uint32_t sum = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                sum += std::uint32_t(canvas->Pixels(x, y));
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(width) * height);
}

void PixelsWrite(benchmark::State& state)
{
    const int bpp = int(state.range(0));
    constexpr int width = 1000, height = 750;
    TBitmap bitmap;
    bitmap.SetImage(photoDib(width, height, bpp));
    TCanvas* canvas = bitmap.Canvas();
    for (auto _ : state) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                canvas->SetPixels(x, y, toColor(std::uint32_t((x + y) & 0xFF) * 0x010101u));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(width) * height);
}

void sizes(benchmark::internal::Benchmark* b)
{
    for (int bpp : {8, 24, 32})
        for (auto [w, h] : {std::pair{240, 180}, std::pair{1000, 750}, std::pair{4000, 3000}})
            b->Args({w, h, bpp});
}

} // namespace

BENCHMARK(GrayScaleIntoDestination)->Apply(sizes)->ArgNames({"w", "h", "bpp"})->Unit(benchmark::kMicrosecond);
BENCHMARK(RawBaseline)
    ->Args({240, 180})
    ->Args({1000, 750})
    ->Args({4000, 3000})
    ->ArgNames({"w", "h"})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(PixelsRead)->Arg(1)->Arg(4)->Arg(8)->Arg(16)->Arg(24)->Arg(32)->ArgName("bpp");
BENCHMARK(PixelsWrite)->Arg(1)->Arg(4)->Arg(8)->Arg(16)->Arg(24)->Arg(32)->ArgName("bpp");

BENCHMARK_MAIN();
