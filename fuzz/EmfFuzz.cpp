// Reads arbitrary bytes as a .emf file and draws the metafile over purple, scaled into at most
// 64 x 64 pixels, the way Copy does. An EMF's recorded size is cut to the input's, so mutations
// reach the records instead of stopping at "Stream read error".
#include "fuzz/FuzzSupport.h"
#include "platform/formats/MetafileHeader.h"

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
    if (looksLikeEmf(bytes)) {
        std::uint32_t recorded = 0;
        for (int i = 3; i >= 0; --i)
            recorded = (recorded << 8) | bytes[48 + std::size_t(i)];
        if (recorded > size)
            for (int i = 0; i < 4; ++i)
                bytes[48 + std::size_t(i)] = std::uint8_t(size >> (8 * i));
    }
    fuzzing::loadAndDrawMetafile(bytes);
    return 0;
}
