// Prints the records of EMF and placeable WMF files: offset, size, type and name, one a line,
// then how the walk ended. Usage: metafile-dump FILE...
// With --trace, plays each file at its own size instead and prints what became of every record
// (EMF+ records included): played, skipped and why, or refused by the drawing budget.
// Usage: metafile-dump --trace [--emfplus] FILE...
#include "platform/base/Exceptions.h"
#include "platform/formats/MetafileHeader.h"
#include "platform/metafile/MetafileRenderer.h"
#include "platform/metafile/gdi/EmfPlayer.h"
#include "platform/metafile/gdi/WmfPlayer.h"

#include <QGuiApplication>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

// Gives the phrase printed after "walk ended at a" for each way a record walk can finish.
const char* endName(WalkEnd end)
{
    switch (end) {
    case WalkEnd::EndRecord: return "end record";
    case WalkEnd::DataEnd: return "end of data without an end record";
    case WalkEnd::BadSize: return "record with a bad size";
    case WalkEnd::Stopped: return "stopped";
    }
    // Reached only when the value matches none of the four cases above.
    return "?";
}

std::optional<std::vector<std::uint8_t>> readFile(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "%s: cannot open\n", path);
        return std::nullopt;
    }
    // The extra parentheses around the first iterator make this a vector constructed from the
    // file's bytes rather than a function declaration; the whole file is held in memory.
    std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The heading is printed before any parsing, so a file that is later refused still gets its
    // own heading.
    std::printf("== %s (%zu bytes)\n", path, data.size());
    return data;
}

// One line per record as the renderer played it, then the count of each outcome.
int trace(const char* path, EmfPlusChoice choice)
{
    const auto data = readFile(path);
    if (!data)
        return 1;
    // One count per outcome, indexed by the outcome's integer value, for the summary line.
    std::array<std::size_t, 3> counts{};
    MetafileOptions options;
    options.choice = choice;
    options.trace = [&](const RecordTrace& record) {
        // A record with no known name is shown by its type in decimal, for example "unknown 123".
        const std::string name = record.name.empty() ? "unknown " + std::to_string(record.type) : std::string(record.name);
        std::printf("%8zu  %-4s %-28s %-8s %s\n", record.offset, std::string(familyName(record.family)).c_str(),
                    name.c_str(), std::string(outcomeName(record.outcome)).c_str(), std::string(record.reason).c_str());
        ++counts[std::size_t(record.outcome)];
    };
    try {
        // The trace callback runs during this call, so record lines appear as the records are
        // played.
        renderMetafile(*data, {}, options);
    } catch (const Exception& e) {
        // A refusal ends the trace without the summary; record lines already printed stay, and the
        // message goes to stdout beside them.
        std::printf("refused: %s\n", e.Message().c_str());
        return 1;
    }
    std::printf("%zu played, %zu skipped, %zu refused by the budget\n", counts[std::size_t(RecordOutcome::Played)],
                counts[std::size_t(RecordOutcome::Skipped)], counts[std::size_t(RecordOutcome::Refused)]);
    return 0;
}

int dump(const char* path)
{
    const auto file = readFile(path);
    if (!file)
        return 1;
    const std::vector<std::uint8_t>& data = *file;
    MetafileHeader header;
    try {
        // Reading the header may throw; the file is then reported as refused and no walk is
        // attempted.
        header = readMetafileHeader(data);
    } catch (const Exception& e) {
        std::printf("refused: %s\n", e.Message().c_str());
        return 1;
    }
    std::printf("%s, %d x %d pixels\n", header.kind == MetafileKind::Enhanced ? "EMF" : "placeable WMF",
                header.width, header.height);
    std::size_t count = 0;
    WalkEnd end;
    if (header.kind == MetafileKind::Enhanced) {
        // The EMF walk covers only the first header.size bytes, so bytes past the size the header
        // gives are not listed.
        end = walkEmfRecords(std::span(data).first(header.size), [&](const EmfRecordRef& ref) {
            const auto name = recordName(EmfRecord(ref.type));
            std::printf("%8zu %7zu  %-24s", ref.offset, ref.record.size(),
                        name.empty() ? ("unknown " + std::to_string(ref.type)).c_str() : std::string(name).c_str());
            if (isEmfPlusComment(ref))
                std::printf(" EMF+");
            std::printf("\n");
            ++count;
            // The callback returns true for every record, so the walk goes on to the end of the
            // records.
            return true;
        });
    } else {
        // WMF records are walked over the whole buffer, starting at the offset wmfRecordsOffset
        // gives for this data.
        end = walkWmfRecords(data, wmfRecordsOffset(data), [&](const WmfRecordRef& ref) {
            const auto name = recordName(WmfRecord(ref.function));
            char unknown[32];
            // WMF function numbers are shown in hex with at least four digits.
            std::snprintf(unknown, sizeof unknown, "unknown 0x%04X", ref.function);
            std::printf("%8zu %7zu  %s\n", ref.offset, ref.record.size(),
                        name.empty() ? unknown : std::string(name).c_str());
            ++count;
            return true;
        });
    }
    std::printf("%zu records; walk ended at a %s\n", count, endName(end));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    bool tracing = false;
    EmfPlusChoice choice = EmfPlusChoice::Auto;
    int first = 1;
    // Options are read only while arguments start with "--"; an unknown one ends option reading
    // and is then taken as a file name, so "--trace --x a.emf" tries to open a file "--x".
    for (; first < argc && argv[first][0] == '-' && argv[first][1] == '-'; ++first) {
        const std::string option = argv[first];
        if (option == "--trace")
            tracing = true;
        else if (option == "--emfplus")
            choice = EmfPlusChoice::Prefer;
        else
            break;
    }
    // --emfplus only changes playing, so it is refused without --trace; exit status 2 marks a
    // usage error.
    if (first >= argc || (choice == EmfPlusChoice::Prefer && !tracing)) {
        std::fprintf(stderr, "usage: metafile-dump FILE...\n       metafile-dump --trace [--emfplus] FILE...\n");
        return 2;
    }
    // Playing text needs the application object for its fonts; no screen is needed.
    std::optional<QGuiApplication> application;
    if (tracing) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        application.emplace(argc, argv);
    }
    int status = 0;
    for (int i = first; i < argc; ++i)
        status |= tracing ? trace(argv[i], choice) : dump(argv[i]);
    return status;
}
