#pragma once

#include "platform/base/ErrorText.h"
#include "platform/base/Exceptions.h"
#include "platform/base/Messages.h"
#include "platform/formats/PictureFile.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <new>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// What pallorin-cli is asked to do, read from its arguments, and how it reports back: shared by
// the drawing program and the part that converts plain bitmaps without loading Qt.
namespace cli {

constexpr const char* programName = "pallorin-cli";
constexpr int defaultThumbnailSize = 128;
constexpr int maxJobs = 256;
constexpr std::string_view drawsNothing = "The picture draws nothing";

enum class Command { Gray, Copy, Mask, Info, Thumbnail };
enum class Format { Bmp, Png };

// A requested size; 0 for a side that follows from the other and the picture's aspect ratio.
struct Size {
    int width = 0;
    int height = 0;
};

struct Options {
    Command command = Command::Gray;
    int brightness = 0;
    std::optional<std::string> outputDir;
    std::optional<Format> format;
    std::optional<Size> size;
    int thumbnailSize = defaultThumbnailSize;
    bool alpha = false;
    int jobs = 0; // 0: one per core
    std::optional<std::uint64_t> memory;
    std::vector<std::string> operands;
};

// Wrong usage: reported on one line, exit status 2.
struct UsageError {
    std::string message;
};

// Reads the arguments after the program name: answers --help and --version and reports wrong
// usage, giving the exit status when that is all there is to do, else the options.
std::variant<int, Options> readArguments(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// The format an output is written in: --format, else PNG for a name ending in .png.
Format formatOf(const Options& options, const std::string& output);

// Whether a picture of this size may be made: the limits every metafile is held to.
bool sizeAllowed(std::int64_t width, std::int64_t height);
// How sizeAllowed's limits read in a message.
std::string tooLargeText();

// The text that --help prints.
const char* cliUsage();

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

// Writes through writeFileAtomically, or to out when the output is '-'.
void writeOutput(const std::string& output, std::ostream& out, const std::function<void(const ByteSink&)>& write);

// The message of the failure the action raises, or nothing when it succeeds.
template <typename Action>
std::optional<std::string> failureOf(Action&& action)
{
    try {
        action();
        return std::nullopt;
    } catch (const Exception& e) {
        return e.Message();
    } catch (const std::bad_alloc&) {
        return std::string(msg::outOfMemory);
    } catch (const std::exception& e) {
        return std::string(e.what());
    }
}

// One line per failure, naming the input as GNU tools do: "pallorin-cli: INPUT: MESSAGE".
void report(std::ostream& err, Progress& progress, const std::string& input, const std::string& message);

template <typename Action>
bool reportFailures(std::ostream& err, Progress& progress, const std::string& input, Action&& action)
{
    const auto failure = failureOf(action);
    if (failure)
        report(err, progress, input, *failure);
    return !failure;
}

} // namespace cli
