#include "cli/Cli.h"

#include "cli/core/CliOptions.h"
#include "imaging/Commands.h"
#include "platform/base/ErrorText.h"
#include "platform/base/Exceptions.h"
#include "platform/base/ByteReader.h"
#include "platform/base/Messages.h"
#include "platform/formats/MetafileHeader.h"
#include "platform/graphics/PictureWriters.h"
#include "platform/graphics/PngWriter.h"
#include "platform/graphics/TBitmap.h"
#include "platform/graphics/TFileFormatsList.h"
#include "platform/metafile/MetafileRenderer.h"

#include <QImage>
#include <QString>
#include <QUrl>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <istream>
#include <limits>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <string_view>
#include <ostream>
#include <thread>

namespace {

using namespace cli;

// Standard input whole, up to the longest picture file any reader takes.
std::vector<std::uint8_t> readStandardInput(std::istream* in)
{
    if (!in)
        throw EFOpenError(msg::cannotOpenFile("-"));
    std::vector<std::uint8_t> bytes;
    constexpr std::size_t chunk = std::size_t(1) << 20;
    while (*in) {
        if (bytes.size() > maxPictureFileSize)
            throw EInvalidGraphic(msg::pictureFileTooLarge("-"));
        const std::size_t used = bytes.size();
        bytes.resize(used + chunk);
        in->read(reinterpret_cast<char*>(bytes.data() + used), std::streamsize(chunk));
        bytes.resize(used + std::size_t(in->gcount()));
    }
    if (in->bad())
        throw EReadError(std::string(msg::streamRead));
    return bytes;
}

// A file handed over by type rather than by name, as a file manager hands one to a thumbnailer:
// a local path or a file: URI.
std::string localPath(const std::string& input)
{
    if (input.rfind("file:", 0) != 0)
        return input;
    const QUrl url(QString::fromStdString(input));
    if (!url.isLocalFile())
        throw EFOpenError(msg::cannotOpenFile(input));
    return url.toLocalFile().toStdString();
}

// Qt is started first for the classes drawn through it.
std::function<void(TGraphic&)> startGuiFor(const CliEnvironment& environment)
{
    return [&environment](TGraphic& graphic) {
        if (!dynamic_cast<TBitmap*>(&graphic) && environment.needGui)
            environment.needGui();
    };
}

// A thumbnail's input, its class by the content. Bytes of no known kind go to the class the
// name gives, whose reader says what is wrong.
std::unique_ptr<TGraphic> loadByContent(const std::string& path, const FileBytes& file,
                                        const CliEnvironment& environment)
{
    const TFileFormatsList& formats = TFileFormatsList::Instance();
    if (TFileFormatsList::ExtensionOfContent(file.bytes()).empty() &&
        formats.Find(TFileFormatsList::ExtractExtension(path)))
        return formats.LoadFromFile(path, startGuiFor(environment));
    return formats.LoadFromData(file.bytes(), path, startGuiFor(environment));
}

// Load as the window does it, the class by the extension; standard input and thumbnails by the
// content.
std::unique_ptr<TGraphic> load(const Options& options, const std::string& input, const CliEnvironment& environment)
{
    const TFileFormatsList& formats = TFileFormatsList::Instance();
    if (input == "-") {
        const std::vector<std::uint8_t> bytes = readStandardInput(environment.in);
        return formats.LoadFromData(bytes, input, startGuiFor(environment));
    }
    if (options.command == Command::Thumbnail) {
        const std::string path = localPath(input);
        return loadByContent(path, readPictureFile(path), environment);
    }
    return formats.LoadFromFile(input, startGuiFor(environment));
}

// The size the picture is drawn at, checked against the limits of any picture we draw.
Size targetSize(const Options& options, const TGraphic& picture)
{
    const std::int64_t width = picture.Width();
    const std::int64_t height = picture.Height();
    std::int64_t w = 0;
    std::int64_t h = 0;
    if (options.command == Command::Thumbnail) {
        // Fitted within the square; a bitmap is never enlarged, as that would only blur it.
        const std::int64_t longest = std::max(width, height);
        const std::int64_t side = dynamic_cast<const TBitmap*>(&picture)
                                      ? std::min<std::int64_t>(options.thumbnailSize, longest)
                                      : options.thumbnailSize;
        w = std::max<std::int64_t>(1, std::llround(double(width) * double(side) / double(longest)));
        h = std::max<std::int64_t>(1, std::llround(double(height) * double(side) / double(longest)));
    } else {
        w = options.size->width;
        h = options.size->height;
        if (!w)
            w = std::max<std::int64_t>(1, std::llround(double(h) * double(width) / double(height)));
        if (!h)
            h = std::max<std::int64_t>(1, std::llround(double(w) * double(height) / double(width)));
    }
    if (!sizeAllowed(w, h))
        throw EInvalidGraphic("Picture size " + std::to_string(w) + " x " + std::to_string(h) +
                              " is too large: " + tooLargeText());
    return {int(w), int(h)};
}

// A file manager may create the thumbnail's file itself and read it back through the descriptor
// it keeps, so the bytes go into that very file: truncated and written, or created when missing.
// A file this call created is removed again when writing fails; one it was handed is left empty.
void writeInPlace(const std::string& output, std::span<const std::uint8_t> bytes)
{
    const auto cannotCreate = [&] { return EFCreateError(msg::cannotCreateFile(output)); };
    bool created = true;
    int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0 && errno == EEXIST) {
        created = false;
        // Without blocking: a pipe nobody reads fails here instead of waiting.
        fd = ::open(output.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    }
    if (fd < 0)
        throw cannotCreate();
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        throw cannotCreate();
    }
    bool written = created || ::ftruncate(fd, 0) == 0;
    for (std::size_t done = 0; written && done < bytes.size();) {
        const ssize_t count = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (count < 0 && errno == EINTR)
            continue;
        written = count > 0;
        done += written ? std::size_t(count) : 0;
    }
    written = ::close(fd) == 0 && written;
    if (!written) {
        if (created)
            ::unlink(output.c_str());
        else
            ::truncate(output.c_str(), 0);
        throw EWriteError(std::string(msg::streamWrite));
    }
}

bool everyPixelIs(const TBitmap& bitmap, TColor color)
{
    const Dib& dib = bitmap.Image();
    for (int y = 0; y < dib.height(); ++y)
        for (int x = 0; x < dib.width(); ++x)
            if (dib.pixel(x, y) != color)
                return false;
    return true;
}

// Thumbnails of metafiles are drawn as image viewers draw them (MetafileRules::Viewer): Windows
// metafiles without the placeable header too, dual files from their EMF+ records where those
// are the whole picture, transparent where nothing is drawn. Qt's fonts are started only for a
// picture that draws text.
void metafileThumbnail(const Options& options, std::span<const std::uint8_t> bytes, const std::string& output,
                       std::ostream& out, const CliEnvironment& environment)
{
    const MetafileOptions viewer{.rules = MetafileRules::Viewer, .memory = PixelMemory::HugePages};
    const MetafileHeader header = readMetafile(bytes, viewer.rules);
    const std::int64_t longest = std::max(header.width, header.height);
    if (header.width < 1 || header.height < 1)
        throw EInvalidGraphic(std::string(drawsNothing));
    const int width = int(std::max<std::int64_t>(1, std::llround(double(header.width) * options.thumbnailSize / double(longest))));
    const int height = int(std::max<std::int64_t>(1, std::llround(double(header.height) * options.thumbnailSize / double(longest))));
    if (metafileDrawsText(bytes, header) && environment.needGui)
        environment.needGui();
    const QImage picture = renderMetafile(bytes, QSize(width, height), viewer);
    bool drawsSomething = false;
    for (int y = 0; y < picture.height() && !drawsSomething; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        drawsSomething = std::any_of(line, line + picture.width(), [](QRgb pixel) { return qAlpha(pixel) != 0; });
    }
    if (!drawsSomething)
        throw EInvalidGraphic(std::string(drawsNothing));
    const std::vector<std::uint8_t> encoded = encodeDrawnPng(picture);
    if (output != "-")
        writeInPlace(output, encoded);
    else
        writeOutput(output, out, [&](const ByteSink& sink) { sink(encoded); });
}

bool isMetafile(std::span<const std::uint8_t> bytes)
{
    return looksLikeEmf(bytes) || looksLikePlainWmf(bytes) ||
           (bytes.size() >= 4 && ByteReader(bytes).u32At(0) == placeableKey);
}

// One input through the window's own commands, written as Save As writes it, or as PNG.
void convert(const Options& options, const std::string& input, const std::string& output, std::ostream& out,
             const CliEnvironment& environment)
{
    std::unique_ptr<TGraphic> source;
    if (options.command == Command::Thumbnail && input != "-") {
        const std::string path = localPath(input);
        const FileBytes file = readPictureFile(path);
        if (isMetafile(file.bytes()))
            return metafileThumbnail(options, file.bytes(), output, out, environment);
        source = loadByContent(path, file, environment);
    } else {
        source = load(options, input, environment);
    }
    const bool drawn = !dynamic_cast<TBitmap*>(source.get());
    TBitmap sized;
    const bool resize = (options.size || options.command == Command::Thumbnail) && !source->Empty() &&
                        source->Width() > 0 && source->Height() > 0;
    if (resize) {
        const Size size = targetSize(options, *source);
        CopyAtSizeCommand(source.get(), &sized, size.width, size.height);
    }
    TGraphic* picture = resize ? &sized : source.get();

    TBitmap result;
    switch (options.command) {
    case Command::Gray:
        if (auto* bitmap = dynamic_cast<TBitmap*>(picture)) {
            // Nothing else needs the bitmap's colours: they turn gray where they lie.
            result.Assign(bitmap);
            source.reset();
            sized.Assign(nullptr);
            GrayscaleInPlaceCommand(&result, options.brightness);
        } else {
            GrayscaleCommand(picture, &result, options.brightness);
        }
        break;
    case Command::Copy:
    case Command::Thumbnail:
        CopyCommand(picture, &result);
        break;
    case Command::Mask:
        MaskCommand(picture, &result);
        break;
    case Command::Info:
        break;
    }
    // The source is no longer needed; drop it before writing.
    source.reset();
    sized.Assign(nullptr);

    const PictureWriters::Entry* writer =
        PictureWriters::Instance().Find(formatOf(options, output) == Format::Png ? "png" : "bmp");
    PictureWriters::Options written;
    if (options.command == Command::Thumbnail) {
        // What the picture leaves undrawn is the purple it is drawn over. A picture that draws
        // nothing at all would be a blank tile; the file manager shows the type's icon instead
        // when the thumbnail fails.
        if (drawn && everyPixelIs(result, clPurple))
            throw EInvalidGraphic(std::string(drawsNothing));
        if (drawn)
            written.transparent = clPurple;
        if (output != "-") {
            std::vector<std::uint8_t> bytes;
            writer->write(result, written, [&](std::span<const std::uint8_t> data) {
                bytes.insert(bytes.end(), data.begin(), data.end());
            });
            writeInPlace(output, bytes);
            return;
        }
    } else if (options.alpha) {
        written.transparent = result.TransparentColor();
    }
    writeOutput(output, out, [&](const ByteSink& sink) { writer->write(result, written, sink); });
}

void describe(const Options& options, const std::string& input, std::ostream& out,
              const CliEnvironment& environment)
{
    const std::unique_ptr<TGraphic> graphic = load(options, input, environment);
    out << input << '\t' << graphic->ClassName() << '\t' << graphic->Width() << '\t' << graphic->Height() << '\t';
    const auto* bitmap = dynamic_cast<const TBitmap*>(graphic.get());
    if (bitmap && !bitmap->Empty())
        out << bitmap->Image().bpp();
    else
        out << '-';
    out << '\n';
}

std::string outputFor(const Options& options, const std::string& input)
{
    const std::filesystem::path name = std::filesystem::path(input).filename();
    std::string stem = name.string();
    const std::string extension = TFileFormatsList::ExtractExtension(stem);
    if (!extension.empty() || (!stem.empty() && stem.back() == '.'))
        stem.resize(stem.size() - extension.size() - 1);
    const char* suffix = formatOf(options, "") == Format::Png ? ".png" : ".bmp";
    return (std::filesystem::path(*options.outputDir) / (stem + suffix)).string();
}


// What converting one input may take at its peak, judged from the file's size and its header:
// the file itself, then per pixel drawn the picture at its size, the result and, for PNG, the
// image handed to the encoder. Peaks measured on large metafiles are about 4 bytes a pixel for
// BMP outputs and 8 for PNG; the estimate keeps a margin above them. A file whose header says
// nothing useful counts by its size alone: it fails as soon as it is read.
std::uint64_t estimatedMemory(const Options& options, const std::string& input)
{
    std::error_code error;
    const std::uint64_t fileSize = std::filesystem::file_size(input, error);
    if (error)
        return 0;
    std::vector<std::uint8_t> start(std::size_t(std::min<std::uint64_t>(fileSize, 4096)));
    std::ifstream file(input, std::ios::binary);
    file.read(reinterpret_cast<char*>(start.data()), std::streamsize(start.size()));
    start.resize(std::size_t(std::max<std::streamsize>(file.gcount(), 0)));

    std::int64_t width = 0;
    std::int64_t height = 0;
    try {
        const ByteReader in(start);
        constexpr std::int64_t maxBitmapSide = 262144;
        if (start.size() >= 26 && start[0] == 'B' && start[1] == 'M') {
            const bool core = in.u32At(14) == 12;
            width = core ? in.u16At(18) : std::abs(std::int64_t(std::int32_t(in.u32At(18))));
            height = core ? in.u16At(20) : std::abs(std::int64_t(std::int32_t(in.u32At(22))));
            width = std::min(width, maxBitmapSide);
            height = std::min(height, maxBitmapSide);
        } else if (start.size() >= 6 && in.u16At(0) == 0 && in.u16At(2) == 1) {
            width = height = 256; // the largest image an icon's directory can describe
        } else {
            const MetafileHeader header = readMetafileHeaderStart(start, fileSize);
            width = header.width;
            height = header.height;
        }
    } catch (const Exception&) {
        width = height = 0;
    }
    if (options.size) {
        const std::int64_t w = options.size->width;
        const std::int64_t h = options.size->height;
        const std::int64_t side = std::max(w, h);
        if (w && h) {
            width = w;
            height = h;
        } else if (width > 0 && height > 0) {
            height = w ? std::max<std::int64_t>(1, w * height / width) : h;
            width = w ? w : std::max<std::int64_t>(1, h * width / std::max<std::int64_t>(1, height));
        } else {
            width = height = side;
        }
    }
    const std::uint64_t perPixel = formatOf(options, "") == Format::Png ? 10 : 6;
    return fileSize + std::uint64_t(width) * std::uint64_t(height) * perPixel;
}

// A quarter of the memory this process may use: the machine's, or its control group's limit when
// that is lower.
std::uint64_t defaultMemoryBudget()
{
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    std::uint64_t available = pages > 0 && pageSize > 0 ? std::uint64_t(pages) * std::uint64_t(pageSize)
                                                        : std::uint64_t(1) << 32;
    std::ifstream limitFile("/sys/fs/cgroup/memory.max");
    std::uint64_t limit = 0;
    if (limitFile >> limit && limit > 0)
        available = std::min(available, limit);
    return available / 4;
}

// Converts every input into the output folder on threads of our own. Metafile playback hands its
// work to Qt's global pool and waits for it, so the jobs must not run on that pool themselves.
// Inputs start in their order, each once the pictures in flight leave room for its estimate
// in the budget (or alone, when it is larger than the budget); failures are reported in input
// order, so the files written, the messages and the exit status are the same for every number of
// jobs.
bool convertBatch(const Options& options, std::size_t jobs, std::uint64_t budget, std::ostream& out,
                  std::ostream& err, Progress& progress, const CliEnvironment& environment)
{
    const std::vector<std::string>& inputs = options.operands;
    std::vector<std::string> outputs;
    std::vector<std::optional<std::optional<std::string>>> outcomes(inputs.size());
    std::size_t finished = 0;

    // A later input whose output an earlier one writes is refused before anything is converted.
    std::map<std::string, std::size_t> firstWithOutput;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        outputs.push_back(outputFor(options, inputs[i]));
        const auto [first, added] = firstWithOutput.emplace(outputs[i], i);
        if (!added) {
            outcomes[i] = "Not converted: " + inputs[first->second] + " already writes " + outputs[i];
            ++finished;
        }
    }
    std::vector<std::uint64_t> costs(inputs.size(), 0);
    for (std::size_t i = 0; i < inputs.size(); ++i)
        if (!outcomes[i])
            costs[i] = estimatedMemory(options, inputs[i]);

    // Qt's application object must come from this thread, before any worker draws.
    const TFileFormatsList& formats = TFileFormatsList::Instance();
    const auto* bitmaps = formats.Find("bmp");
    if (environment.needGui && std::any_of(inputs.begin(), inputs.end(), [&](const std::string& input) {
            return formats.Find(TFileFormatsList::ExtractExtension(input)) != bitmaps;
        }))
        environment.needGui();

    std::mutex lock;
    std::condition_variable changed;
    std::size_t next = 0;
    std::uint64_t inFlight = 0;
    std::size_t running = 0;
    const auto skipRefused = [&] {
        while (next < inputs.size() && outcomes[next])
            ++next;
    };
    const auto work = [&] {
        std::unique_lock guard(lock);
        for (;;) {
            skipRefused();
            changed.wait(guard, [&] {
                skipRefused();
                return next == inputs.size() || running == 0 || inFlight + costs[next] <= budget;
            });
            if (next == inputs.size())
                return;
            const std::size_t i = next++;
            inFlight += costs[i];
            ++running;
            if (environment.runningChanged)
                environment.runningChanged(running);
            guard.unlock();
            auto failure = failureOf([&] { convert(options, inputs[i], outputs[i], out, environment); });
            guard.lock();
            inFlight -= costs[i];
            --running;
            if (environment.runningChanged)
                environment.runningChanged(running);
            outcomes[i] = std::move(failure);
            ++finished;
            changed.notify_all();
        }
    };
    std::vector<std::jthread> workers;
    for (std::size_t t = 0; t < std::min(jobs, inputs.size()); ++t)
        workers.emplace_back(work);

    bool allGood = true;
    std::size_t reported = 0;
    std::size_t shown = 0;
    std::unique_lock guard(lock);
    progress.show(0);
    while (reported < inputs.size()) {
        changed.wait(guard, [&] { return finished != shown || outcomes[reported].has_value(); });
        for (; reported < inputs.size() && outcomes[reported]; ++reported)
            if (*outcomes[reported]) {
                report(err, progress, inputs[reported], **outcomes[reported]);
                allGood = false;
            }
        shown = finished;
        progress.show(shown);
    }
    guard.unlock();
    workers.clear();
    return allGood;
}

} // namespace

int runCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
           const CliEnvironment& environment)
{
    auto arguments = readArguments(args, out, err);
    if (const int* status = std::get_if<int>(&arguments))
        return *status;
    const Options& options = std::get<Options>(arguments);

    const std::size_t total = options.operands.size();
    Progress progress(err, environment.errIsTerminal && total > 1, total);
    bool allGood = true;

    if (options.command == Command::Info) {
        for (std::size_t i = 0; i < total; ++i) {
            progress.show(i);
            allGood &= reportFailures(err, progress, options.operands[i], [&] {
                progress.clear();
                describe(options, options.operands[i], out, environment);
                out.flush();
            });
        }
        progress.clear();
        return allGood ? 0 : 1;
    }

    if (!options.outputDir) {
        const bool ok = reportFailures(err, progress, options.operands[0], [&] {
            convert(options, options.operands[0], options.operands[1], out, environment);
        });
        return ok ? 0 : 1;
    }

    std::error_code error;
    std::filesystem::create_directories(*options.outputDir, error);
    const std::size_t jobs =
        options.jobs ? std::size_t(options.jobs) : std::max<std::size_t>(1, std::thread::hardware_concurrency());
    allGood = convertBatch(options, jobs, options.memory ? *options.memory : defaultMemoryBudget(), out, err,
                           progress, environment);
    progress.show(total);
    progress.clear();
    return allGood ? 0 : 1;
}
