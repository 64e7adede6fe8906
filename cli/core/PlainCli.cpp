#include "cli/core/PlainCli.h"

#include "cli/core/CliOptions.h"
#include "imaging/pixels/GrayPixels.h"
#include "platform/formats/BmpReader.h"
#include "platform/formats/BmpWriter.h"
#include "platform/formats/DibTransparency.h"

namespace {

using namespace cli;

// One bitmap named .bmp, converted into a bitmap: what the window's commands do to a bitmap,
// on its pixels alone.
bool isPlainBitmapJob(const Options& options)
{
    const bool converts = options.command == Command::Gray || options.command == Command::Copy ||
                          options.command == Command::Mask;
    return converts && !options.outputDir && !options.size && !options.alpha && options.operands.size() == 2 &&
           options.operands[0] != "-" && formatOf(options, options.operands[1]) == Format::Bmp &&
           lowerCaseExtension(extensionOf(options.operands[0])) == "bmp";
}

void convertBitmap(const Options& options, const std::string& input, const std::string& output, std::ostream& out)
{
    PictureFile file(input, maxBitmapFileSize);
    Dib image = readBmp(file);
    file.Finish();
    if (!image.empty()) {
        // Read before any pixel changes, as the commands read the bitmap's transparent colour.
        const std::uint32_t key = transparentKey(defaultTransparentColor(image));
        if (options.command == Command::Gray)
            grayInPlace(image, key, brightnessOffset(options.brightness));
        else if (options.command == Command::Mask)
            image = transparencyMask(image, key);
    }
    writeOutput(output, out, [&](const ByteSink& sink) { writeBmp(image, sink); });
}

} // namespace

std::optional<int> runWithoutDrawing(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                                     const std::function<void()>& beforeWriting)
{
    auto arguments = readArguments(args, out, err);
    if (const int* status = std::get_if<int>(&arguments))
        return *status;
    const Options& options = std::get<Options>(arguments);
    if (!isPlainBitmapJob(options))
        return std::nullopt;
    if (beforeWriting)
        beforeWriting();
    Progress progress(err, false, 1);
    const bool ok = reportFailures(err, progress, options.operands[0], [&] {
        convertBitmap(options, options.operands[0], options.operands[1], out);
    });
    return ok ? 0 : 1;
}
