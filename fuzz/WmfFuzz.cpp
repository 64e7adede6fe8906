// Reads arbitrary bytes as a .wmf file and draws the metafile over purple, scaled into at most
// 64 x 64 pixels, the way Copy does. A placeable header gets its checksum recomputed, so
// mutations of the header fields reach the records.
#include "fuzz/FuzzSupport.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzzing::startApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::uint8_t> bytes(data, data + size);
    if (size >= 22 && bytes[0] == 0xD7 && bytes[1] == 0xCD && bytes[2] == 0xC6 && bytes[3] == 0x9A) {
        std::uint16_t checksum = 0;
        for (std::size_t i = 0; i < 20; i += 2)
            checksum ^= std::uint16_t(bytes[i] | (bytes[i + 1] << 8));
        bytes[20] = std::uint8_t(checksum);
        bytes[21] = std::uint8_t(checksum >> 8);
    }
    fuzzing::loadAndDrawMetafile(bytes);
    return 0;
}
