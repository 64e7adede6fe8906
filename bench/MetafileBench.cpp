// Drawing each metafile of the shared picture corpus at its own size, one benchmark per file,
// named after it; the slowest file should draw in under 100 ms.
//   draw/...    plays the records into a 32-bit image like a bitmap's canvas, the part of the
//               work that depends on the file;
//   copy/...    the whole of Copy: a bitmap of the picture's size filled with the background,
//               the picture drawn onto its canvas, the canvas's pixels stored back.
//   hostile/... worst cases of the drawing budget, played through the device onto a 1000 x 1000
//               image: each must stay within a second or so, whatever the values say.
#include "imaging/Grayscale.h"
#include "platform/base/Exceptions.h"
#include "platform/formats/MetafileHeader.h"
#include "platform/graphics/TBitmap.h"
#include "platform/graphics/TMetafile.h"
#include "platform/metafile/gdi/GdiDevice.h"
#include "platform/metafile/MetafileRenderer.h"
#include "tests/platform/metafile/EmfPlusBuilder.h"

#include <QGuiApplication>
#include <QImage>

#include <benchmark/benchmark.h>

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

std::filesystem::path corpusDir()
{
    if (const char* env = std::getenv("PALLORIN_CORPUS"); env && *env)
        return env;
    return std::filesystem::path(__FILE__).parent_path() / ".." / ".." / "shared" / "corpus";
}

struct Input {
    std::vector<std::uint8_t> bytes;
    MetafileHeader header;
};

// Pixel memory laid out as a bitmap's: rows of 32-bit pixels, huge pages asked for when large.
class PixelMemory {
public:
    PixelMemory(int width, int height)
        : m_size(std::size_t(width) * 4 * std::size_t(height)),
          m_bytes(static_cast<uchar*>(std::aligned_alloc(hugePage, roundUp(m_size))))
    {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
        if (m_bytes && m_size >= hugePage)
            madvise(m_bytes, roundUp(m_size), MADV_HUGEPAGE);
#endif
        if (m_bytes)
            m_image = QImage(m_bytes, width, height, width * 4, QImage::Format_RGB32);
    }
    ~PixelMemory() { std::free(m_bytes); }
    PixelMemory(const PixelMemory&) = delete;
    PixelMemory& operator=(const PixelMemory&) = delete;
    QImage& image() { return m_image; }

private:
    static constexpr std::size_t hugePage = std::size_t(1) << 21;
    static std::size_t roundUp(std::size_t size) { return (size + hugePage - 1) & ~(hugePage - 1); }
    std::size_t m_size;
    uchar* m_bytes;
    QImage m_image;
};

void drawMetafile(benchmark::State& state, std::shared_ptr<const Input> input)
{
    PixelMemory memory(input->header.width, input->header.height);
    QImage& image = memory.image();
    if (image.isNull()) {
        state.SkipWithError("out of memory");
        return;
    }
    image.fill(QColor(128, 0, 128));
    const QRect target(0, 0, input->header.width, input->header.height);
    for (auto _ : state) {
        playMetafile(input->bytes, input->header, image, target);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(image.width()) * image.height());
}

void copyMetafile(benchmark::State& state, std::shared_ptr<const Input> input)
{
    TMetafile metafile;
    metafile.LoadFromBytes(input->bytes);
    for (auto _ : state) {
        TBitmap bitmap; // a new bitmap each time, as Copy makes one
        CopyToBitmap(&metafile, &bitmap, clPurple);
        benchmark::DoNotOptimize(&bitmap);
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(metafile.Width()) * metafile.Height());
}

void registerCorpus()
{
    const auto dir = corpusDir();
    for (const char* folder : {"emf", "wmf"}) {
        std::error_code error;
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(dir / folder, error))
            files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        for (const auto& path : files) {
            std::ifstream in(path, std::ios::binary);
            auto input = std::make_shared<Input>();
            input->bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            try {
                input->header = readMetafileHeader(input->bytes);
            } catch (const Exception&) {
                continue; // refused files draw nothing
            }
            if (input->header.width <= 0 || input->header.height <= 0)
                continue;
            const std::string name = std::string(folder) + "/" + path.filename().string();
            // The records play on a worker thread while this one waits: wall time is what counts.
            benchmark::RegisterBenchmark(("draw/" + name).c_str(), drawMetafile, std::shared_ptr<const Input>(input))
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
            benchmark::RegisterBenchmark(("copy/" + name).c_str(), copyMetafile, std::shared_ptr<const Input>(input))
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    }
}

// Points that zigzag across a 1000-pixel image.
std::vector<QPointF> zigzag(int count)
{
    std::vector<QPointF> points;
    points.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i)
        points.emplace_back(i % 2 ? -10 : 1010, (i * 7) % 1000);
    return points;
}

void selectObject(GdiDevice& device, const GdiObject& object)
{
    device.storeObject(1, object);
    device.selectObject(1);
}

void registerHostile()
{
    using Calls = std::function<void(GdiDevice&)>;
    const std::vector<std::pair<const char*, Calls>> cases = {
        {"hostile/clip-through-1e30-transform",
         [](GdiDevice& d) {
             d.setWorldTransform(QTransform(1, 1.1e24, 4.7e30, 3.5e9, 0, 0));
             d.intersectClipRect(QRectF(0, 0, 8000, 4500));
             d.rectangle(QRectF(0, 0, 8000, 4500));
         }},
        {"hostile/polyline-1e6-points-pen-1e6-wide",
         [](GdiDevice& d) {
             GdiPen pen;
             pen.width = 1e6;
             selectObject(d, pen);
             d.polyline(zigzag(1000000));
         }},
        {"hostile/region-100k-rects-rotated",
         [](GdiDevice& d) {
             GdiRegion region;
             for (int i = 0; i < 100000; ++i)
                 region.rects.emplace_back((i % 316) * 3, (i / 316) * 3, 2, 2);
             QTransform t;
             t.rotate(30);
             t.scale(10, 10);
             d.setWorldTransform(t);
             d.selectClipRegionLogical(region, gdi::RgnCopy);
             d.paintRegion(region);
         }},
        {"hostile/clip-path-100k-triangles",
         [](GdiDevice& d) {
             d.beginPath();
             for (int i = 0; i < 100000; ++i) {
                 const double x = (i % 300) * 3, y = (i / 300) * 3 % 990;
                 d.moveTo(x, y);
                 d.lineTo(x + 20, y);
                 d.lineTo(x, y + 20);
                 d.closeFigure();
             }
             d.endPath();
             d.selectClipPath(gdi::RgnAnd);
             d.patBlt(QRectF(0, 0, 1000, 1000), gdi::PatCopy);
         }},
        {"hostile/300k-beziers-1e9-out",
         [](GdiDevice& d) {
             std::vector<QPointF> curves{QPointF(0, 0)};
             for (int i = 0; i < 300000; ++i)
                 curves.insert(curves.end(), {QPointF(1e9, -1e9), QPointF(-1e9, 1e9), QPointF(i % 1000, 500)});
             d.polyBezier(curves);
         }},
        {"hostile/10k-glyphs-2000px-on-one-spot",
         [](GdiDevice& d) {
             GdiFont font;
             font.height = -2000;
             font.faceName = QStringLiteral("Arial");
             selectObject(d, font);
             d.extTextOut(100, -500, 0, QRectF(), QString(10000, QChar(u'W')), std::vector<double>(10000, 0.0));
         }},
        {"hostile/halftone-stretch-to-2e9",
         [](GdiDevice& d) {
             d.setStretchBltMode(gdi::Halftone);
             QImage source(4000, 1, QImage::Format_RGB32);
             source.fill(Qt::white);
             d.stretchBlt(QRectF(0, -1e9, 100, 2e9), source, source.rect(), gdi::SrcInvert);
         }},
        {"hostile/polydraw-400k-points-in-a-path",
         [](GdiDevice& d) {
             const auto points = zigzag(400000);
             std::vector<std::uint8_t> types(points.size(), gdi::PtLineTo);
             d.beginPath();
             d.polyDraw(points, types);
             d.endPath();
             d.strokeAndFillPath();
         }},
        {"hostile/maskblt-over-the-picture",
         [](GdiDevice& d) {
             QImage source(1000, 1000, QImage::Format_RGB32);
             source.fill(Qt::red);
             QImage mask(1000, 1000, QImage::Format_Mono);
             mask.fill(0);
             d.maskBlt(QRectF(0, 0, 1000, 1000), source, source.rect(), mask, QPoint(0, 0),
                       (gdi::SrcInvert << 8 & 0xFF000000u) | gdi::SrcCopy);
         }},
        {"hostile/plgblt-turned-over-the-picture",
         [](GdiDevice& d) {
             QImage source(4000, 4000, QImage::Format_RGB32);
             source.fill(Qt::red);
             const std::array<QPointF, 3> corners = {QPointF(500, -2000), QPointF(3000, 500), QPointF(-2000, 500)};
             d.plgBlt(corners, source, source.rect(), QImage(), QPoint());
         }},
        {"hostile/floodfill-over-the-picture",
         [](GdiDevice& d) {
             d.ellipse(QRectF(100, 100, 900, 900));
             d.extFloodFill(10, 10, 0, gdi::FloodFillBorder);
         }},
    };
    for (const auto& [name, calls] : cases) {
        benchmark::RegisterBenchmark(name, [calls](benchmark::State& state) {
            QImage image(1000, 1000, QImage::Format_RGB32);
            for (auto _ : state) {
                image.fill(Qt::white);
                GdiDevice device(image);
                device.setObjectTableSize(16);
                calls(device);
                benchmark::DoNotOptimize(image.constBits());
            }
        })->Unit(benchmark::kMillisecond)->UseRealTime();
    }
}

// Whole EMF+ files built to cost as much as they can, drawn on a 1000 x 1000 picture.
void registerHostilePlus()
{
    using metafile_test::EmfPlusBuilder;
    using metafile_test::PlusData;
    namespace plus = metafile_test::plus;
    constexpr std::uint16_t objectPen = 0x0200, objectPath = 0x0300, drawPath = 0x4015, drawLines = 0x400D;
    const std::vector<std::pair<const char*, std::function<std::vector<std::uint8_t>()>>> files = {
        {"hostile/emfplus-path-1e6-points",
         [] {
             EmfPlusBuilder e(1000, 1000);
             e.record(0x4008, objectPen | 1, plus::pen(2, 0xFF000000));
             PlusData path{plus::graphicsVersion, 1000000, 0};
             for (const QPointF& p : zigzag(1000000))
                 path.f({float(p.x()), float(p.y())});
             path.bytes(std::vector<std::uint8_t>(1000000, 1));
             e.record(0x4008, objectPath | 2, path);
             e.record(drawPath, 2, PlusData{1});
             return e.bytes();
         }},
        {"hostile/emfplus-lines-pen-1e6-wide",
         [] {
             EmfPlusBuilder e(1000, 1000);
             e.record(0x4008, objectPen | 1, plus::pen(1e6f, 0xFF000000));
             PlusData lines{100000};
             for (const QPointF& p : zigzag(100000))
                 lines.f({float(p.x()), float(p.y())});
             e.record(drawLines, 1, lines);
             return e.bytes();
         }},
        {"hostile/emfplus-path-object-of-100k-points-drawn-100k-times",
         [] {
             EmfPlusBuilder e(1000, 1000);
             e.record(0x4008, objectPen | 1, plus::pen(1, 0xFF000000));
             PlusData path{plus::graphicsVersion, 100000, 0};
             for (int i = 0; i < 100000; ++i)
                 path.f({float(i % 10), float(i % 7)});
             path.bytes(std::vector<std::uint8_t>(100000, 1));
             e.record(0x4008, objectPath | 2, path);
             for (int i = 0; i < 100000; ++i)
                 e.record(drawPath, 2, PlusData{1});
             return e.bytes();
         }},
        {"hostile/emfplus-5000-nested-containers-with-clips",
         [] {
             EmfPlusBuilder e(1000, 1000);
             for (std::uint32_t i = 0; i < 5000; ++i) {
                 e.record(0x4027, 0x0200, PlusData{}.f({1, 1, 998, 998, 0, 0, 1000, 1000}).u32({i}));
                 e.record(0x4032, 0x0200, PlusData{}.f({float(i % 997), 0, 2, 1000}));
                 e.record(0x400A, 0x8000, PlusData{0xFF00FF00, 1}.f({0, 0, 1000, 1000}));
             }
             return e.bytes();
         }},
    };
    for (const auto& [name, make] : files) {
        benchmark::RegisterBenchmark(name, [bytes = make()](benchmark::State& state) {
            const MetafileHeader header = readMetafileHeader(bytes);
            QImage image(1000, 1000, QImage::Format_RGB32);
            for (auto _ : state) {
                image.fill(Qt::white);
                playMetafile(bytes, header, image, image.rect());
                benchmark::DoNotOptimize(image.constBits());
            }
        })->Unit(benchmark::kMillisecond)->UseRealTime();
    }
}

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    registerCorpus();
    registerHostile();
    registerHostilePlus();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
