// EMF+ text and images, one call at a time, as the EMF+ player makes them for a page of a chart
// or a form: a label and a wrapped paragraph laid out in their rectangles on a page measured in
// inches, glyphs at positions, a bitmap and an embedded metafile drawn onto a turned
// parallelogram, and a compressed bitmap read from its object. Items are image pixels drawn
// (or read).
#include "platform/metafile/emfplus/EmfPlusImage.h"
#include "platform/metafile/emfplus/EmfPlusText.h"
#include "platform/metafile/MetafileRenderer.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Metafiles inside pictures play as the renderer plays them.
void playNested(std::span<const std::uint8_t> data, const MetafileHeader& header, QImage& image, const QRect& target)
{
    playMetafile(data, header, image, target);
}

constexpr std::int64_t budget = std::int64_t(1) << 40;

struct Canvas {
    QImage image{800, 600, QImage::Format_ARGB32_Premultiplied};
    Canvas() { image.fill(Qt::white); }
};

PlusFont arial(float em)
{
    PlusFont font;
    font.emSize = em;
    font.sizeUnit = emfplus::UnitPoint;
    font.family = QStringLiteral("Arial");
    return font;
}

void drawStringOnInches(benchmark::State& state, const std::u16string& text, const QRectF& rectInches)
{
    Canvas canvas;
    QPainter painter(&canvas.image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.scale(96, 96);
    const PlusFont font = arial(10);
    const double emInches = 10.0 / 72;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            drawPlusString(painter, font, emInches, nullptr, text, rectInches, QBrush(Qt::black), budget));
    state.SetItemsProcessed(state.iterations() * std::int64_t(rectInches.width() * rectInches.height() * 96 * 96));
}

void BM_StringLabel(benchmark::State& state)
{
    drawStringOnInches(state, u"Revenue by quarter (thousands)", QRectF(0.5, 0.5, 3, 0.3));
}
BENCHMARK(BM_StringLabel);

void BM_StringParagraph(benchmark::State& state)
{
    std::u16string text;
    while (text.size() < 600)
        text += u"The quick brown fox jumps over the lazy dog, and the numbers 0123456789 follow. ";
    drawStringOnInches(state, text, QRectF(0.5, 0.5, 4, 3));
}
BENCHMARK(BM_StringParagraph);

// Headings on a large page: glyphs of 100 pixels, past what Qt keeps in its glyph cache.
void BM_StringLarge(benchmark::State& state)
{
    QImage image(3000, 400, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const std::u16string text = u"MyN Bitstream Vera Sans Mono, a heading";
    const QRectF rect(10, 10, 2900, 150);
    for (auto _ : state)
        benchmark::DoNotOptimize(drawPlusString(painter, arial(75), 100, nullptr, text, rect, QBrush(Qt::black), budget));
    state.SetItemsProcessed(state.iterations() * std::int64_t(rect.width() * rect.height()));
}
BENCHMARK(BM_StringLarge);

void BM_DriverString(benchmark::State& state)
{
    Canvas canvas;
    QPainter painter(&canvas.image);
    painter.setRenderHint(QPainter::Antialiasing);
    const std::u16string text = u"Glyphs placed one by one at positions of their own, forty.";
    std::vector<QPointF> positions;
    for (std::size_t i = 0; i < text.size(); ++i)
        positions.emplace_back(20 + 9.5 * double(i), 100);
    for (auto _ : state)
        benchmark::DoNotOptimize(drawPlusDriverString(painter, arial(12), 16, text, false, positions, false, false,
                                                      {}, QBrush(Qt::black), budget));
    state.SetItemsProcessed(state.iterations() * std::int64_t(text.size()) * 16 * 16);
}
BENCHMARK(BM_DriverString);

std::vector<std::uint8_t> compressedBitmapObject(const QImage& picture)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    // Version, bitmap, then width, height, stride and format left to the file, and compressed.
    std::vector<std::uint8_t> out;
    for (std::uint32_t v : {0xDBC01002u, 1u, 0u, 0u, 0u, 0u, 1u})
        for (int i = 0; i < 4; ++i)
            out.push_back(std::uint8_t(v >> (8 * i)));
    out.insert(out.end(), png.begin(), png.end());
    return out;
}

QImage gradientPicture(int side)
{
    QImage picture(side, side, QImage::Format_ARGB32);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            picture.setPixel(x, y, qRgba(x * 255 / side, y * 255 / side, 128, 255));
    return picture;
}

void BM_ReadPngObject(benchmark::State& state)
{
    const auto object = compressedBitmapObject(gradientPicture(512));
    for (auto _ : state)
        benchmark::DoNotOptimize(readPlusImage(object));
    state.SetItemsProcessed(state.iterations() * 512 * 512);
}
BENCHMARK(BM_ReadPngObject);

void drawImageTurned(benchmark::State& state, const PlusImage& image, bool smooth)
{
    Canvas canvas;
    QPainter painter(&canvas.image);
    const std::array<QPointF, 3> dest{QPointF(200, 40), QPointF(560, 140), QPointF(100, 400)};
    for (auto _ : state)
        benchmark::DoNotOptimize(drawPlusImage(painter, image, image.bounds, dest, smooth, budget, playNested));
    state.SetItemsProcessed(state.iterations() * 380 * 380);
}

void BM_BitmapTurned(benchmark::State& state)
{
    const auto image = readPlusImage(compressedBitmapObject(gradientPicture(256)));
    drawImageTurned(state, *image, state.range(0) != 0);
}
BENCHMARK(BM_BitmapTurned)->Arg(0)->Arg(1);

void BM_MetafileTurned(benchmark::State& state)
{
    // An EMF of 100 x 100 pixels that fills its frame with one rectangle.
    std::vector<std::uint8_t> emf;
    const auto put = [&emf](std::initializer_list<std::uint32_t> values) {
        for (std::uint32_t v : values)
            for (int i = 0; i < 4; ++i)
                emf.push_back(std::uint8_t(v >> (8 * i)));
    };
    put({1, 108, 0, 0, 99, 99, 0, 0, 10000, 10000, 0x464D4520, 0x10000, 0, 0, 4, 0, 0, 0, 1000, 1000, 1000, 1000, 0,
         0, 0, 1000000, 1000000});
    put({39, 24, 1, 0, 0x0000FF, 0, 37, 12, 1, 43, 24, 0, 0, 100, 100, 14, 20, 0, 16, 20});
    for (int i = 0; i < 4; ++i) {
        emf[48 + std::size_t(i)] = std::uint8_t(emf.size() >> (8 * i));
        emf[52 + std::size_t(i)] = std::uint8_t(5 >> (8 * i));
    }
    std::vector<std::uint8_t> object{0x02, 0x10, 0xC0, 0xDB, 2, 0, 0, 0, 3, 0, 0, 0};
    for (int i = 0; i < 4; ++i)
        object.push_back(std::uint8_t(emf.size() >> (8 * i)));
    object.insert(object.end(), emf.begin(), emf.end());
    const auto image = readPlusImage(object);
    if (!image) {
        state.SkipWithError("metafile object not read");
        return;
    }
    drawImageTurned(state, *image, true);
}
BENCHMARK(BM_MetafileTurned);

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
