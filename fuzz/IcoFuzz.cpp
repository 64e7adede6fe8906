// Reads arbitrary bytes as an .ico file and draws it, the way Copy does. Drawing decodes only
// the entry best suited to the standard size, so each other entry is then drawn from a copy of
// the file whose directory names that entry alone: every image of the file gets decoded.
#include "fuzz/FuzzSupport.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr std::size_t headerSize = 6;
constexpr std::size_t entrySize = 16;
// Enough for the icons real files hold; a directory of thousands is drawn once, as a whole.
constexpr std::size_t maxEntriesAlone = 16;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzzing::startApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzing::loadAndDrawIcon({data, size});
    if (size < headerSize)
        return 0;
    const std::size_t count = std::size_t(data[4] | (data[5] << 8));
    if (count < 2 || count > maxEntriesAlone || size < headerSize + count * entrySize)
        return 0;
    // The image data stays where it is, so each entry's offset still points at its bytes.
    std::vector<std::uint8_t> alone(data, data + size);
    alone[4] = 1;
    alone[5] = 0;
    for (std::size_t entry = 0; entry < count; ++entry) {
        std::memcpy(&alone[headerSize], data + headerSize + entry * entrySize, entrySize);
        fuzzing::loadAndDrawIcon(alone);
    }
    return 0;
}
