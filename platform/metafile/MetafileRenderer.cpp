#include "platform/metafile/MetafileRenderer.h"

#include "platform/base/Exceptions.h"
#include "platform/base/HugePages.h"
#include "platform/base/Messages.h"

#include "platform/metafile/emfplus/EmfPlusImage.h"
#include "platform/metafile/gdi/EmfPlayer.h"
#include "platform/metafile/gdi/GdiDevice.h"
#include "platform/metafile/gdi/WmfPlayer.h"

#include <QGuiApplication>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace {

// Qt's raster engine hands every large batch of spans to the threads of its global pool in
// slices and waits for them, unless it already runs on one of those threads. A metafile is
// thousands of fills, most of them small or limited by memory bandwidth, and on a machine with
// few cores the hand-offs cost more than they save: a third of the time of a large page. The
// records therefore play on pool threads, which draw every span themselves, while the caller
// waits; a failure there is raised again in the caller. Each piece of work runs on a thread of
// its own when the pool has enough of them.
template <typename Work>
void runOnPoolThreads(int count, Work&& work)
{
    QThreadPool* pool = QThreadPool::globalInstance();
    if (!pool || pool->contains(QThread::currentThread())) {
        for (int i = 0; i < count; ++i)
            work(i);
        return;
    }
    std::vector<std::exception_ptr> failures(static_cast<std::size_t>(count));
    QSemaphore done;
    for (int i = 0; i < count; ++i) {
        pool->start([&, i] {
            try {
                work(i);
            } catch (...) {
                failures[std::size_t(i)] = std::current_exception();
            }
            done.release();
        });
    }
    done.acquire(count);
    for (const auto& failure : failures)
        if (failure)
            std::rethrow_exception(failure);
}

// Large pictures drawn from records that read no pixels back are shared out between threads,
// each playing the whole file with a device of its own that draws only its stripes of rows:
// the rasteriser's work, which grows with the picture, is split, and what every thread
// repeats (reading records, laying out text) is small beside it. Stripes taken in turn keep
// the threads' shares even where the drawing crowds into part of the page. Each device sees
// the whole image, so every pixel comes out as it would drawn in one piece, but for scaled
// bitmaps: Qt samples those from the corner of the clip, and an edge between two samples
// may move by a pixel.
constexpr std::int64_t minBandedPixels = std::int64_t(1) << 22;
constexpr int minStripeRows = 512;
constexpr int maxBands = 8;

// Few stripes, so most shapes fall inside one thread's rows and the others pass over them at
// no cost, but more than one per thread, so a page drawn mostly at its top or bottom still
// shares its work: 2 * bands + 1 of them, whole bands of the coverage filler's rows.
int stripeHeight(int height, int bands)
{
    const int stripes = 2 * bands + 1;
    const int rows = (height + stripes - 1) / stripes;
    return std::max(minStripeRows, (rows + 31) / 32 * 32);
}

int bandCount(const QImage& image, bool readsPixels)
{
    if (readsPixels || std::int64_t(image.width()) * image.height() < minBandedPixels)
        return 1;
    switch (image.format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied: break;
    default: return 1;
    }
    const QThreadPool* pool = QThreadPool::globalInstance();
    if (!pool || pool->contains(QThread::currentThread()))
        return 1;
    return std::clamp(std::min(pool->maxThreadCount(), image.height() / minStripeRows), 1, maxBands);
}

// Metafiles inside EMF+ pictures play as files of their own do, with the default options.
void playNested(std::span<const std::uint8_t> data, const MetafileHeader& header, QImage& image, const QRect& target)
{
    playMetafile(data, header, image, target);
}

// A plain WMF's records follow its header of 9 words, as reading the header checked.
constexpr std::size_t plainWmfRecordsOffset = 18;

// Sets a variable for the lifetime of the object and restores what was there before.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedVariable()
    {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

void unmapPixels(void* area)
{
    auto* const pixels = static_cast<HugePageArea*>(area);
    unmapHugePageArea(*pixels);
    delete pixels;
}

// A transparent premultiplied image (see PixelMemory::HugePages). Fresh anonymous memory reads
// as zeros, which is transparent, so it is not filled: its first touch, by the drawing, is the
// one that brings each page in.
QImage imageInHugePages(QSize size)
{
    const std::size_t bytesPerLine = std::size_t(size.width()) * 4;
    const HugePageArea mapped = mapHugePageArea(bytesPerLine * std::size_t(size.height()));
    auto* const area = mapped.start ? new (std::nothrow) HugePageArea(mapped) : nullptr;
    if (!area) {
        unmapHugePageArea(mapped);
        throw EOutOfResources(std::string(msg::outOfResources));
    }
    QImage image(static_cast<uchar*>(area->start), size.width(), size.height(), qsizetype(bytesPerLine),
                 QImage::Format_ARGB32_Premultiplied, unmapPixels, area);
    if (image.isNull()) {
        unmapPixels(area);
        throw EOutOfResources(std::string(msg::outOfResources));
    }
    return image;
}

} // namespace

// The minimal platform plugin with its fonts switched on keeps fontconfig's font database, as
// the offscreen one does, so text is laid out the same, but starts in less time. Qt looks into
// the runtime folder while it starts and makes one under the temporary folder when
// XDG_RUNTIME_DIR is unset or unusable, as it is in a thumbnailer's sandbox; a temporary folder
// that cannot hold one keeps it from doing so.
std::unique_ptr<QGuiApplication> startDrawingApplication(int& argc, char** argv)
{
    const ScopedVariable platform("QT_QPA_PLATFORM", "minimal:enable_fonts");
    const ScopedVariable theme("QT_QPA_PLATFORMTHEME", nullptr);
    const ScopedVariable genericPlugins("QT_QPA_GENERIC_PLUGINS", nullptr);
    const ScopedVariable runtime("XDG_RUNTIME_DIR", nullptr);
    const ScopedVariable temporary("TMPDIR", "/dev/null");
    return std::make_unique<QGuiApplication>(argc, argv);
}

MetafileHeader readMetafile(std::span<const std::uint8_t> data, MetafileRules rules)
{
    return readMetafileHeader(data, rules == MetafileRules::Viewer ? PlainWmf::Read : PlainWmf::Refuse);
}

bool metafileDrawsText(std::span<const std::uint8_t> data, const MetafileHeader& header)
{
    const auto records = data.first(std::min(header.size, data.size()));
    switch (header.kind) {
    case MetafileKind::Enhanced: return emfDrawsText(records);
    case MetafileKind::Placeable: return wmfDrawsText(records, wmfRecordsOffset(records));
    case MetafileKind::Plain: return wmfDrawsText(records, plainWmfRecordsOffset);
    }
    return true;
}

QImage renderMetafile(std::span<const std::uint8_t> data, QSize size, const MetafileOptions& options)
{
    const MetafileHeader header = readMetafile(data, options.rules);
    if (size.isEmpty())
        size = QSize(header.width, header.height);
    if (size.width() < 1 || size.height() < 1 || size.width() > maxMetafileSide || size.height() > maxMetafileSide ||
        std::int64_t(size.width()) * size.height() > maxMetafilePixels)
        throw EInvalidGraphic(std::string(msg::metafileTooLarge));
    QImage image;
    if (options.memory == PixelMemory::HugePages) {
        image = imageInHugePages(size);
    } else {
        image = QImage(size, QImage::Format_ARGB32_Premultiplied);
        if (image.isNull())
            throw EOutOfResources(std::string(msg::outOfResources));
        image.fill(Qt::transparent);
    }
    playMetafile(data, header, image, image.rect(), options);
    return image;
}

void playMetafile(std::span<const std::uint8_t> data, const MetafileHeader& header, QImage& image,
                  const QRect& target, const MetafileOptions& options)
{
    const EmfPlusChoice choice = options.choice;
    if (image.isNull() || target.isEmpty())
        return;
    if (header.kind != MetafileKind::Enhanced) {
        runOnPoolThreads(1, [&](int) {
            GdiDevice device(image);
            WmfPlayer player(device);
            player.setTrace(RecordTraceOut(options.trace, data));
            if (header.kind == MetafileKind::Plain)
                player.playPlain(data, header, target);
            else
                player.play(data, target);
        });
        return;
    }
    const auto records = data.first(std::min(header.size, data.size()));
    const EmfDrawing drawing = choice == EmfPlusChoice::Prefer        ? chooseEmfDrawing(records, true)
                               : options.rules == MetafileRules::Viewer ? chooseViewerEmfDrawing(records)
                                                                        : chooseEmfDrawing(records);
    const int bands = drawing == EmfDrawing::EmfPlus ? bandCount(image, emfPlusReadsPixels(records)) : 1;
    if (bands == 1) {
        runOnPoolThreads(1, [&](int) {
            GdiDevice device(image);
            EmfPlayer player(device, playNested);
            player.setTrace(RecordTraceOut(options.trace, records));
            player.play(records, target, drawing);
        });
        return;
    }
    // One view of the pixels per band, none of them sharing the image's data with another, so
    // no painter makes a copy of its own.
    uchar* const bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    const int rows = stripeHeight(image.height(), bands);
    runOnPoolThreads(bands, [&](int band) {
        QImage view(bits, image.width(), image.height(), stride, image.format());
        QRegion stripes;
        for (int top = band * rows; top < image.height(); top += bands * rows)
            stripes += QRect(0, top, image.width(), std::min(rows, image.height() - top));
        GdiDevice device(view);
        device.setBand(stripes);
        EmfPlayer player(device, playNested);
        // Every band plays every record; one of them tells the trace.
        if (band == 0)
            player.setTrace(RecordTraceOut(options.trace, records));
        player.play(records, target, drawing);
    });
}
