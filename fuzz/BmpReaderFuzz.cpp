// Reads arbitrary bytes as a .bmp file; whatever loads must show every pixel and survive a
// write and a second read unchanged.
#include "platform/base/Exceptions.h"
#include "platform/formats/BmpReader.h"
#include "platform/formats/BmpWriter.h"

#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    try {
        const Dib dib = readBmp(std::span<const std::uint8_t>(data, size));
        // Tiny files may claim pictures of tens of megabytes; checking those pixel by pixel
        // would only slow the search down.
        if (std::uint64_t(dib.width) * std::uint64_t(dib.height) > (1u << 16))
            return 0;
        std::uint32_t sum = 0;
        for (int y = 0; y < dib.height; ++y)
            for (int x = 0; x < dib.width; ++x)
                sum += std::uint32_t(dib.pixel(x, y));
        const Dib again = readBmp(writeBmp(dib));
        if (again.width != dib.width || again.height != dib.height || again.bpp != dib.bpp)
            std::abort();
        for (int y = 0; y < dib.height; ++y)
            for (int x = 0; x < dib.width; ++x)
                if (again.pixel(x, y) != dib.pixel(x, y))
                    std::abort();
        // Writing every pixel back exercises the nearest-colour and mask paths.
        Dib copy = dib;
        for (int y = 0; y < copy.height; ++y)
            for (int x = 0; x < copy.width; ++x)
                copy.setPixel(x, y, copy.pixel(x, y) ^ std::int32_t(sum & 0x010101));
    } catch (const Exception&) {
    }
    return 0;
}
