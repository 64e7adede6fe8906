// Prints the records of EMF and placeable WMF files: offset, size, type and name, one a line,
// then how the walk ended. Usage: metafile-dump FILE...
#include "platform/base/Exceptions.h"
#include "platform/formats/MetafileHeader.h"
#include "platform/metafile/gdi/EmfPlayer.h"
#include "platform/metafile/gdi/WmfPlayer.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

const char* endName(WalkEnd end)
{
    switch (end) {
    case WalkEnd::EndRecord: return "end record";
    case WalkEnd::DataEnd: return "end of data without an end record";
    case WalkEnd::BadSize: return "record with a bad size";
    case WalkEnd::Stopped: return "stopped";
    }
    return "?";
}

int dump(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "%s: cannot open\n", path);
        return 1;
    }
    const std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::printf("== %s (%zu bytes)\n", path, data.size());
    MetafileHeader header;
    try {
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
        end = walkEmfRecords(std::span(data).first(header.size), [&](const EmfRecordRef& ref) {
            const auto name = recordName(EmfRecord(ref.type));
            std::printf("%8zu %7zu  %-24s", ref.offset, ref.record.size(),
                        name.empty() ? ("unknown " + std::to_string(ref.type)).c_str() : std::string(name).c_str());
            if (isEmfPlusComment(ref))
                std::printf(" EMF+");
            std::printf("\n");
            ++count;
            return true;
        });
    } else {
        end = walkWmfRecords(data, wmfRecordsOffset(data), [&](const WmfRecordRef& ref) {
            const auto name = recordName(WmfRecord(ref.function));
            char unknown[32];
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
    if (argc < 2) {
        std::fprintf(stderr, "usage: metafile-dump FILE...\n");
        return 2;
    }
    int status = 0;
    for (int i = 1; i < argc; ++i)
        status |= dump(argv[i]);
    return status;
}
