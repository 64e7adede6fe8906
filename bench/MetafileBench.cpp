// Drawing each metafile of the shared picture corpus at its own size, one benchmark per file,
// named after it; the slowest file should draw in under 100 ms.
//   draw/...  plays the records into a 32-bit image like a bitmap's canvas, the part of the work
//             that depends on the file;
//   copy/...  the whole of Copy: a bitmap of the picture's size filled with the background, the
//             picture drawn onto its canvas, the canvas's pixels stored back.
#include "imaging/Grayscale.h"
#include "platform/base/Exceptions.h"
#include "platform/formats/MetafileHeader.h"
#include "platform/graphics/TBitmap.h"
#include "platform/graphics/TMetafile.h"
#include "platform/metafile/MetafilePlayback.h"

#include <QGuiApplication>
#include <QImage>

#include <benchmark/benchmark.h>

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    registerCorpus();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
