#include "cli/Cli.h"

#include "imaging/Commands.h"
#include "platform/base/ErrorText.h"
#include "platform/base/Exceptions.h"
#include "platform/base/Messages.h"
#include "platform/graphics/TBitmap.h"
#include "platform/graphics/TFileFormatsList.h"

#include <charconv>
#include <filesystem>
#include <new>
#include <optional>
#include <ostream>

namespace {

constexpr const char* programName = "pallorin-cli";

enum class Command { Gray, Copy, Mask, Info };

struct Options {
    Command command = Command::Gray;
    int brightness = 0;
    bool brightnessGiven = false;
    std::optional<std::string> outputDir;
    std::vector<std::string> operands;
};

// Wrong usage: reported on one line, exit status 2.
struct UsageError {
    std::string message;
};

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
    return std::nullopt;
}

int parseBrightness(const std::string& text)
{
    int value = 0;
    const char* end = text.data() + text.size();
    const char* begin = text.data() + (!text.empty() && text[0] == '+' ? 1 : 0);
    const auto [last, error] = std::from_chars(begin, end, value);
    if (text.empty() || error != std::errc() || last != end || value < -127 || value > 127)
        throw UsageError{"Brightness must be a whole number from -127 to 127, not '" + text + "'"};
    return value;
}

Options parse(const std::vector<std::string>& args)
{
    if (args.empty())
        throw UsageError{"Missing command (see --help)"};
    const auto command = commandNamed(args[0]);
    if (!command)
        throw UsageError{"Unknown command '" + args[0] + "' (see --help)"};
    Options options;
    options.command = *command;

    bool optionsEnded = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-' || arg == "-") {
            options.operands.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        const auto equals = arg.find('=');
        const std::string name = arg.substr(0, equals);
        const auto value = [&]() -> std::string {
            if (equals != std::string::npos)
                return arg.substr(equals + 1);
            if (i + 1 >= args.size())
                throw UsageError{"Option " + name + " needs a value"};
            return args[++i];
        };
        if (name == "--brightness" && options.command == Command::Gray) {
            options.brightness = parseBrightness(value());
            options.brightnessGiven = true;
        } else if (name == "--output-dir" && options.command != Command::Info) {
            options.outputDir = value();
            if (options.outputDir->empty())
                throw UsageError{"Option --output-dir needs a folder"};
        } else {
            throw UsageError{"Unknown option " + arg + " for " + args[0] + " (see --help)"};
        }
    }

    if (options.command == Command::Info || options.outputDir) {
        if (options.operands.empty())
            throw UsageError{"Missing input file (see --help)"};
    } else if (options.operands.size() != 2) {
        throw UsageError{options.operands.size() < 2 ? "Missing input or output file (see --help)"
                                                     : "Too many files; use --output-dir for several inputs"};
    }
    return options;
}

// A progress bar on a terminal's standard error, redrawn in place.
class Progress {
public:
    Progress(std::ostream& err, bool enabled, std::size_t total) : m_err(err), m_enabled(enabled), m_total(total) {}

    void show(std::size_t done)
    {
        if (!m_enabled)
            return;
        constexpr std::size_t width = 30;
        const std::size_t filled = m_total ? done * width / m_total : width;
        m_err << "\r[" << std::string(filled, '#') << std::string(width - filled, ' ') << "] " << done << '/'
              << m_total << std::flush;
    }
    // Clears the bar so an error line or the prompt starts at the left margin.
    void clear()
    {
        if (m_enabled)
            m_err << "\r\033[K" << std::flush;
    }

private:
    std::ostream& m_err;
    bool m_enabled;
    std::size_t m_total;
};

// Load as the window does it; Qt is started first for the classes drawn through it.
std::unique_ptr<TGraphic> load(const std::string& input, const CliEnvironment& environment)
{
    return TFileFormatsList::Instance().LoadFromFile(input, [&](TGraphic& graphic) {
        if (!dynamic_cast<TBitmap*>(&graphic) && environment.needGui)
            environment.needGui();
    });
}

// One input through the window's own commands, written as Save As writes it.
void convert(const Options& options, const std::string& input, const std::string& output,
             const CliEnvironment& environment)
{
    std::unique_ptr<TGraphic> source = load(input, environment);
    TBitmap result;
    switch (options.command) {
    case Command::Gray:
        GrayscaleCommand(source.get(), &result, options.brightness);
        break;
    case Command::Copy:
        CopyCommand(source.get(), &result);
        break;
    case Command::Mask:
        MaskCommand(source.get(), &result);
        break;
    case Command::Info:
        break;
    }
    // The source is no longer needed; drop it before writing.
    source.reset();
    result.SaveToFile(output);
}

void describe(const std::string& input, std::ostream& out, const CliEnvironment& environment)
{
    const std::unique_ptr<TGraphic> graphic = load(input, environment);
    out << input << '\t' << graphic->ClassName() << '\t' << graphic->Width() << '\t' << graphic->Height() << '\t';
    const auto* bitmap = dynamic_cast<const TBitmap*>(graphic.get());
    if (bitmap && !bitmap->Empty())
        out << bitmap->Image().bpp();
    else
        out << '-';
    out << '\n';
}

std::string outputFor(const std::string& dir, const std::string& input)
{
    const std::filesystem::path name = std::filesystem::path(input).filename();
    std::string stem = name.string();
    const std::string extension = TFileFormatsList::ExtractExtension(stem);
    if (!extension.empty() || (!stem.empty() && stem.back() == '.'))
        stem.resize(stem.size() - extension.size() - 1);
    return (std::filesystem::path(dir) / (stem + ".bmp")).string();
}

template <typename Action>
bool reportFailures(std::ostream& err, Progress& progress, Action&& action)
{
    std::string message;
    try {
        action();
        return true;
    } catch (const Exception& e) {
        message = e.Message();
    } catch (const std::bad_alloc&) {
        message = std::string(msg::outOfMemory);
    } catch (const std::exception& e) {
        message = e.what();
    }
    progress.clear();
    err << programName << ": " << displayMessage(message) << '\n' << std::flush;
    return false;
}

} // namespace

const char* cliUsage()
{
    return "Usage: pallorin-cli COMMAND [OPTIONS] FILE...\n"
           "Turns pictures (.bmp, .ico, .emf, .wmf) into Windows bitmap files exactly as the\n"
           "Pallorin window does. Every output is a .bmp file, whatever its name.\n"
           "\n"
           "Commands:\n"
           "  gray [--brightness N] INPUT OUTPUT\n"
           "                      gray copy; N from -127 (darker) to 127 (lighter), default 0;\n"
           "                      pixels of the picture's transparent colour keep their colour\n"
           "  copy INPUT OUTPUT   the picture rendered into a bitmap: a bitmap unchanged, an\n"
           "                      icon or metafile drawn over purple\n"
           "  mask INPUT OUTPUT   the monochrome transparency mask of that copy\n"
           "  gray|copy|mask [OPTIONS] --output-dir DIR INPUT...\n"
           "                      writes DIR/NAME.bmp for each input and goes on past failures\n"
           "  info INPUT...       one line per input: path, class, width, height and bits per\n"
           "                      pixel ('-' for icons and metafiles), separated by tabs\n"
           "\n"
           "Options:\n"
           "  --brightness N      brightness offset for gray\n"
           "  --output-dir DIR    one output per input in DIR (created when missing)\n"
           "  -h, --help          show this help and exit\n"
           "  --version           show the version and exit\n"
           "\n"
           "Errors are reported as 'pallorin-cli: MESSAGE' on standard error. Exit status: 0 when\n"
           "every input succeeded, 1 when any failed, 2 for wrong usage.\n";
}

int runCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
           const CliEnvironment& environment)
{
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

    Options options;
    try {
        options = parse(args);
    } catch (const UsageError& e) {
        err << programName << ": " << displayMessage(e.message) << '\n';
        return 2;
    }

    const std::size_t total = options.operands.size();
    Progress progress(err, environment.errIsTerminal && total > 1, total);
    bool allGood = true;

    if (options.command == Command::Info) {
        for (std::size_t i = 0; i < total; ++i) {
            progress.show(i);
            allGood &= reportFailures(err, progress, [&] {
                progress.clear();
                describe(options.operands[i], out, environment);
                out.flush();
            });
        }
        progress.clear();
        return allGood ? 0 : 1;
    }

    if (!options.outputDir) {
        const bool ok = reportFailures(err, progress, [&] {
            convert(options, options.operands[0], options.operands[1], environment);
        });
        return ok ? 0 : 1;
    }

    std::error_code error;
    std::filesystem::create_directories(*options.outputDir, error);
    for (std::size_t i = 0; i < total; ++i) {
        progress.show(i);
        const std::string& input = options.operands[i];
        allGood &= reportFailures(err, progress, [&] {
            convert(options, input, outputFor(*options.outputDir, input), environment);
        });
    }
    progress.show(total);
    progress.clear();
    return allGood ? 0 : 1;
}
