// Reads arbitrary bytes as an .ico file and draws it, the way Copy does. Drawing decodes only
// the entry best suited to the standard size, so each entry is then also drawn from a small file
// of its own: the header, its directory entry and its bytes. Every image of the file gets decoded.
#include "fuzz/FuzzSupport.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr std::size_t headerSize = 6;
constexpr std::size_t entrySize = 16;
// Enough for the icons real files hold; a directory of thousands is drawn once, as a whole.
constexpr std::size_t maxEntriesAlone = 16;

std::uint32_t u32At(const std::uint8_t* at)
{
    return std::uint32_t(at[0]) | std::uint32_t(at[1]) << 8 | std::uint32_t(at[2]) << 16 | std::uint32_t(at[3]) << 24;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzzing::startApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzing::clearedCanvas();
    fuzzing::loadAndDrawIcon({data, size}, 2);
    if (size < headerSize)
        return 0;
    const std::size_t count = std::size_t(data[4] | (data[5] << 8));
    if (count < 2 || count > maxEntriesAlone || size < headerSize + count * entrySize)
        return 0;
    std::vector<std::uint8_t> alone;
    for (std::size_t entry = 0; entry < count; ++entry) {
        const std::uint8_t* directory = data + headerSize + entry * entrySize;
        // The entry's bytes as the file states them, cut at its end: what the reader would take.
        const std::size_t offset = std::min<std::size_t>(u32At(directory + 12), size);
        const std::size_t length = std::min<std::size_t>(u32At(directory + 8), size - offset);
        alone.assign(data, data + headerSize + entrySize);
        alone[4] = 1;
        alone[5] = 0;
        std::memcpy(&alone[headerSize], directory, entrySize);
        const std::uint32_t imageAt = headerSize + entrySize;
        for (int i = 0; i < 4; ++i)
            alone[headerSize + 12 + std::size_t(i)] = std::uint8_t(imageAt >> (8 * i));
        alone.insert(alone.end(), data + offset, data + offset + length);
        fuzzing::loadAndDrawIcon(alone, 1);
    }
    return 0;
}
