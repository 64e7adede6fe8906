#include "components/GSImageLists.h"
#include "platform/graphics/TBitmap.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace {

constexpr int iconSize = 25;

// A source like the toolbar's: coloured icons with a transparent corner, masked by lime.
std::unique_ptr<TImageList> sourceList(int count)
{
    auto list = std::make_unique<TImageList>(nullptr, iconSize, iconSize);
    for (int i = 0; i < count; ++i) {
        Dib dib = Dib::create(iconSize, iconSize, 32);
        for (int y = 0; y < iconSize; ++y)
            for (int x = 0; x < iconSize; ++x)
                dib.setPixel(x, y, x + y < 6 ? clLime : rgbColor((x * 9 + i) % 256, y * 10, (x * y + i * 7) % 256));
        TBitmap bitmap;
        bitmap.SetImage(std::move(dib));
        list->AddMasked(&bitmap, clLime);
    }
    return list;
}

// Setting the source: takes over its settings and images, then builds every gray image.
void BuildGrayList(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    auto source = sourceList(count);
    TGSImageList gray(nullptr);
    for (auto _ : state) {
        gray.SetImageList(source.get());
        benchmark::DoNotOptimize(gray.Count());
    }
    if (gray.Count() != count)
        state.SkipWithError("the gray list does not hold every image");
    const auto images = static_cast<double>(state.iterations()) * count;
    state.SetItemsProcessed(static_cast<std::int64_t>(images));
    // Seconds per image, shown with an SI prefix ("u" = microseconds).
    state.counters["per_image"] = benchmark::Counter(images, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(BuildGrayList)->Arg(6)->Arg(600)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
