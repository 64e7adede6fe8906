/*
 * Turns pallorin-cli's argument list into an Options value and supplies the helpers the run uses
 * after it: size limits, the choice of output format, writing to standard output or a file, and
 * error lines. readArguments is the entry point; it answers --help and --version before any
 * parsing, then calls parse, whose UsageError messages become exit status 2. parse checks each
 * option against the command it belongs to, then checks the operand count, the use of '-' and
 * --alpha, in that order, because the later checks index operands the earlier ones have counted.
 */
#include "cli/core/CliOptions.h"

#include "platform/formats/MetafileHeader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace cli {

namespace {

// Matching is exact and case-sensitive, so "Gray" is an unknown command.
std::optional<Command> commandNamed(const std::string& name)
{
    if (name == "gray")
        return Command::Gray;
    if (name == "copy")
        return Command::Copy;
    if (name == "mask")
        return Command::Mask;
    if (name == "info")
        return Command::Info;
    if (name == "thumbnail")
        return Command::Thumbnail;
    return std::nullopt;
}

// std::from_chars rejects a leading '+', so it is skipped here and "+5" reads as 5. Trailing text
// ("12px" stops at 'p', so last != end) and values outside the inclusive range [low, high] give
// nullopt; a lone "+" leaves nothing to read and fails too.
std::optional<int> wholeNumber(const std::string& text, int low, int high)
{
    int value = 0;
    const char* end = text.data() + text.size();
    const char* begin = text.data() + (!text.empty() && text[0] == '+' ? 1 : 0);
    const auto [last, error] = std::from_chars(begin, end, value);
    if (text.empty() || error != std::errc() || last != end || value < low || value > high)
        return std::nullopt;
    return value;
}

int parseBrightness(const std::string& text)
{
    const auto value = wholeNumber(text, -127, 127);
    if (!value)
        throw UsageError{"Brightness must be a whole number from -127 to 127, not '" + text + "'"};
    return *value;
}

} // namespace

// Each side is checked before the product, and && stops early, so the product is only formed from
// sides that are both at most maxMetafileSide.
bool sizeAllowed(std::int64_t width, std::int64_t height)
{
    return width >= 1 && height >= 1 && width <= maxMetafileSide && height <= maxMetafileSide &&
           width * height <= maxMetafilePixels;
}

// Only a fragment; callers put their own lead-in before it.
std::string tooLargeText()
{
    return "at most " + std::to_string(maxMetafileSide) + " pixels a side and " + std::to_string(maxMetafilePixels) +
           " in all";
}

namespace {

// "WxH", "Wx" or "xH".
Size parseSize(const std::string& text)
{
    // Built lazily so that every failure quotes the whole original text.
    const auto fail = [&]() -> UsageError {
        return UsageError{"Size must be WIDTHxHEIGHT, WIDTHx or xHEIGHT in pixels from 1 to " +
                          std::to_string(maxMetafileSide) + ", not '" + text + "'"};
    };
    // Only the first x or X splits: "10x20x30" leaves "20x30" as the height, which then fails as a
    // number.
    const auto cross = text.find_first_of("xX");
    if (cross == std::string::npos)
        throw fail();
    const std::string widthText = text.substr(0, cross);
    const std::string heightText = text.substr(cross + 1);
    // A bare "x" gives no side at all.
    if (widthText.empty() && heightText.empty())
        throw fail();
    Size size;
    for (const auto& [part, side] : {std::pair{&widthText, &size.width}, std::pair{&heightText, &size.height}}) {
        // A missing side keeps the default from Size, so "800x" sets only the width and the other
        // side is decided later.
        if (part->empty())
            continue;
        const auto value = wholeNumber(*part, 1, maxMetafileSide);
        // wholeNumber would accept "+800", but a size with a sign is refused here.
        if (!value || (*part)[0] == '+')
            throw fail();
        *side = *value;
    }
    // The area limit is tested only when both sides are given; a one-sided size is bounded only
    // per side here.
    if (size.width && size.height && !sizeAllowed(size.width, size.height))
        throw UsageError{"Size " + text + " is too large: " + tooLargeText()};
    return size;
}

int parseThumbnailSize(const std::string& text)
{
    // The thumbnail is a square of this side, so the side must also keep side x side within the
    // pixel limit; the message therefore names the square root of maxMetafilePixels as the top.
    const auto value = wholeNumber(text, 1, maxMetafileSide);
    if (!value || !sizeAllowed(*value, *value))
        throw UsageError{"Thumbnail size must be a whole number of pixels from 1 to " +
                         std::to_string(int(std::sqrt(double(maxMetafilePixels)))) + ", not '" + text + "'"};
    return *value;
}

// "N", "NK", "NM" or "NG": bytes, or kibi-, mebi- or gibibytes.
std::uint64_t parseMemory(const std::string& text)
{
    const auto fail = [&] {
        return UsageError{"Memory must be a whole number of bytes with K, M or G after it (e.g. 2G), not '" +
                          text + "'"};
    };
    std::uint64_t value = 0;
    const char* end = text.data() + text.size();
    // For an unsigned type from_chars takes no minus sign, so "-1" fails here.
    const auto [last, error] = std::from_chars(text.data(), end, value);
    // At most one character may follow the digits; that character must be the unit.
    if (text.empty() || error != std::errc() || last == text.data() || end - last > 1)
        throw fail();
    int shift = 0;
    if (last != end) {
        const std::string units = "KMG";
        // The unit is case-insensitive: K gives index 0, M 1, G 2.
        const auto unit = units.find(char(std::toupper(static_cast<unsigned char>(*last))));
        if (unit == std::string::npos)
            throw fail();
        // Index 0, 1, 2 becomes a shift of 10, 20 or 30; "2G" is 2 << 30 = 2147483648 bytes.
        shift = 10 * int(unit + 1);
    }
    // Zero is refused, and so is any value whose shift would push bits past 64, tested by shifting
    // the maximum down instead of the value up.
    if (value == 0 || value > (std::numeric_limits<std::uint64_t>::max() >> shift))
        throw fail();
    return value << shift;
}

Format parseFormat(const std::string& text)
{
    if (text == "bmp")
        return Format::Bmp;
    if (text == "png")
        return Format::Png;
    throw UsageError{"Format must be bmp or png, not '" + text + "'"};
}

// Compares the last four characters case-insensitively, so "A.PNG" counts.
bool endsWithPng(const std::string& name)
{
    if (name.size() < 4)
        return false;
    std::string tail = name.substr(name.size() - 4);
    std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return tail == ".png";
}

} // namespace

// A thumbnail is always PNG and an explicit --format wins next. With --output-dir no single name
// exists, so the default is BMP; "-" as output also falls to BMP.
Format formatOf(const Options& options, const std::string& output)
{
    if (options.command == Command::Thumbnail)
        return Format::Png;
    if (options.format)
        return *options.format;
    return !options.outputDir && endsWithPng(output) ? Format::Png : Format::Bmp;
}

namespace {

Options parse(const std::vector<std::string>& args)
{
    if (args.empty())
        throw UsageError{"Missing command (see --help)"};
    const auto command = commandNamed(args[0]);
    if (!command)
        throw UsageError{"Unknown command '" + args[0] + "' (see --help)"};
    Options options;
    options.command = *command;
    // Only these three commands take the conversion options; info takes none and thumbnail only
    // its size.
    const bool converts = *command == Command::Gray || *command == Command::Copy || *command == Command::Mask;

    bool optionsEnded = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // "-" alone is an operand (standard input or output), as is anything after "--" or not
        // starting with '-'.
        if (optionsEnded || arg.size() < 2 || arg[0] != '-' || arg == "-") {
            options.operands.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        // "--size=800x" carries its value after '='; without '=' the value is the next argument.
        const auto equals = arg.find('=');
        const std::string name = arg.substr(0, equals);
        // Called only by a branch that knows the option, so an unknown option never swallows the
        // argument after it; ++i then keeps that value from being read as an operand.
        const auto value = [&]() -> std::string {
            if (equals != std::string::npos)
                return arg.substr(equals + 1);
            if (i + 1 >= args.size())
                throw UsageError{"Option " + name + " needs a value"};
            return args[++i];
        };
        // An option given twice keeps its last value.
        if (name == "--brightness" && options.command == Command::Gray) {
            options.brightness = parseBrightness(value());
        } else if (name == "--output-dir" && converts) {
            options.outputDir = value();
            if (options.outputDir->empty())
                throw UsageError{"Option --output-dir needs a folder"};
        } else if (name == "--size" && converts) {
            options.size = parseSize(value());
        } else if (name == "--format" && converts) {
            options.format = parseFormat(value());
        } else if (arg == "--alpha" && converts) {
            options.alpha = true;
        } else if (name == "--jobs" && converts) {
            const std::string text = value();
            const auto jobs = wholeNumber(text, 1, maxJobs);
            if (!jobs)
                throw UsageError{"Jobs must be a whole number from 1 to " + std::to_string(maxJobs) + ", not '" +
                                 text + "'"};
            options.jobs = *jobs;
        } else if (name == "--memory" && converts) {
            options.memory = parseMemory(value());
        } else if ((name == "-s" || name == "--size") && options.command == Command::Thumbnail) {
            options.thumbnailSize = parseThumbnailSize(value());
        } else {
            throw UsageError{"Unknown option " + arg + " for " + args[0] + " (see --help)"};
        }
    }

    // With --output-dir or info any number of inputs from one up is allowed; every other form
    // needs exactly INPUT OUTPUT.
    if (options.command == Command::Info || options.outputDir) {
        if (options.operands.empty())
            throw UsageError{"Missing input file (see --help)"};
    } else if (options.operands.size() != 2) {
        throw UsageError{options.operands.size() < 2 ? "Missing input or output file (see --help)"
                                                     : "Too many files; use --output-dir for several inputs"};
    }
    if (options.outputDir || options.command == Command::Info) {
        // With --output-dir no '-' is allowed; info allows one. The two-operand forms are not
        // checked, so "copy - -" reads standard input and writes standard output.
        if (std::count(options.operands.begin(), options.operands.end(), "-") > (options.outputDir ? 0 : 1))
            throw UsageError{options.outputDir ? "Standard input (-) cannot be used with --output-dir"
                                               : "Standard input (-) can be read only once"};
    }
    // Runs after the operand checks, which guarantee operands[1] exists whenever --output-dir is
    // absent.
    if (options.alpha && formatOf(options, options.outputDir ? "" : options.operands[1]) != Format::Png)
        throw UsageError{"Option --alpha needs PNG output (a .png name or --format png)"};
    return options;
}

} // namespace

std::variant<int, Options> readArguments(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    // Scanned before parsing so that help and version work even when the rest is wrong; whichever
    // comes first answers, and one that follows "--" is an operand.
    for (const std::string& arg : args) {
        if (arg == "--")
            break;
        if (arg == "--help" || arg == "-h") {
            out << cliUsage();
            return 0;
        }
        if (arg == "--version") {
            out << programName << ' ' << PALLORIN_VERSION << '\n';
            return 0;
        }
    }
    // Only UsageError is caught; anything else thrown by parse passes to the caller.
    try {
        return parse(args);
    } catch (const UsageError& e) {
        err << programName << ": " << displayMessage(e.message) << '\n';
        return 2;
    }
}

// For "-" the bytes go to out in the chunks write hands over; the stream is flushed and checked
// once at the end, so a failed write shows up as an EWriteError then rather than per chunk.
void writeOutput(const std::string& output, std::ostream& out, const std::function<void(const ByteSink&)>& write)
{
    if (output == "-") {
        write([&](std::span<const std::uint8_t> data) {
            out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
        });
        out.flush();
        if (!out)
            throw EWriteError(std::string(msg::streamWrite));
        return;
    }
    writeFileAtomically(output, write);
}

// Clearing the progress bar first keeps the message from being printed over it; the flush makes
// the line appear at once even while other files are still converting.
void report(std::ostream& err, Progress& progress, const std::string& input, const std::string& message)
{
    progress.clear();
    err << programName << ": " << input << ": " << displayMessage(message) << '\n' << std::flush;
}

// A string literal, so the pointer stays valid for the whole run; it describes the rules parse
// enforces and has to change with them.
const char* cliUsage()
{
    return "Usage: pallorin-cli COMMAND [OPTIONS] FILE...\n"
           "Turns pictures (.bmp, .ico, .emf, .wmf) into Windows bitmap or PNG files exactly as\n"
           "the Pallorin window draws them.\n"
           "\n"
           "Commands:\n"
           "  gray [--brightness N] INPUT OUTPUT\n"
           "                      gray copy; N from -127 (darker) to 127 (lighter), default 0;\n"
           "                      pixels of the picture's transparent colour keep their colour\n"
           "  copy INPUT OUTPUT   the picture rendered into a bitmap: a bitmap unchanged, an\n"
           "                      icon or metafile drawn over purple\n"
           "  mask INPUT OUTPUT   the monochrome transparency mask of that copy\n"
           "  gray|copy|mask [OPTIONS] --output-dir DIR INPUT...\n"
           "                      writes DIR/NAME.bmp (or .png) for each input, several at a\n"
           "                      time, and goes on past failures; an input whose output an\n"
           "                      earlier input writes (x.emf after x.wmf, or the same name\n"
           "                      from two folders) fails without being converted\n"
           "  info INPUT...       one line per input: path, class, width, height and bits per\n"
           "                      pixel ('-' for icons and metafiles), separated by tabs\n"
           "  thumbnail [-s SIZE] INPUT OUTPUT\n"
           "                      a PNG of the picture fitted within SIZE x SIZE (default 128),\n"
           "                      transparent where an icon or metafile draws nothing; the\n"
           "                      kind of picture is judged by its content, so INPUT may have\n"
           "                      any name or be a file: URI (for file managers); OUTPUT is\n"
           "                      written in place; a picture that draws nothing fails\n"
           "\n"
           "Options of gray, copy and mask:\n"
           "  --brightness N      brightness offset for gray\n"
           "  --size WxH          draw the picture at W x H pixels first: a metafile is played\n"
           "                      at that size, an icon uses its best image for it, a bitmap is\n"
           "                      scaled smoothly; 'Wx' or 'xH' keeps the aspect ratio\n"
           "  --format bmp|png    the output format; by default an output whose name ends in\n"
           "                      .png is PNG, any other is BMP (PNG holds the BMP's pixels)\n"
           "  --alpha             PNG only: pixels of the transparent colour become transparent\n"
           "  --output-dir DIR    one output per input in DIR (created when missing)\n"
           "  --jobs N            convert N files at a time (default: one per processor core);\n"
           "                      the outputs are the same whatever N is\n"
           "  --memory SIZE       start a file only while the pictures being converted, as their\n"
           "                      headers size them, fit in SIZE (e.g. 512M, 4G; default a\n"
           "                      quarter of the memory); a larger one runs alone\n"
           "  -h, --help          show this help and exit\n"
           "  --version           show the version and exit\n"
           "\n"
           "'-' as INPUT reads standard input (the kind judged by content) and '-' as OUTPUT\n"
           "writes standard output (BMP unless --format png).\n"
           "\n"
           "Errors are reported as 'pallorin-cli: INPUT: MESSAGE' on standard error. Exit status:\n"
           "0 when every input succeeded, 1 when any failed, 2 for wrong usage, 128 + the signal\n"
           "when interrupted (files being written are removed first).\n"
           "\n"
           "Examples:\n"
           "  pallorin-cli copy --size 800x drawing.emf drawing.png\n"
           "  pallorin-cli copy --alpha --output-dir png/ --format png *.wmf\n"
           "  curl -s https://example.org/logo.emf | pallorin-cli copy --format png - - > logo.png\n";
}

} // namespace cli
