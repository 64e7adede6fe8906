// Reads arbitrary bytes as a .bmp file; whatever loads must survive a write and a second read
// unchanged. Pixels are checked on a grid of at most 32 x 32 that includes the last row and
// column: every pixel of a row goes through the same code, so checking them all would only slow
// the search down.
#include "platform/base/Exceptions.h"
#include "platform/formats/BmpReader.h"
#include "platform/formats/BmpWriter.h"

#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

namespace {

std::vector<int> samplePositions(int side)
{
    constexpr int maxSamples = 32;
    std::vector<int> at;
    if (side <= maxSamples) {
        for (int i = 0; i < side; ++i)
            at.push_back(i);
    } else {
        for (int i = 0; i < maxSamples; ++i)
            at.push_back(int(std::int64_t(i) * (side - 1) / (maxSamples - 1)));
    }
    return at;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    try {
        const Dib dib = readBmp(std::span<const std::uint8_t>(data, size));
        // Tiny files may claim pictures of tens of megabytes; writing those back would only
        // slow the search down.
        if (std::uint64_t(dib.width()) * std::uint64_t(dib.height()) > (1u << 16))
            return 0;
        const std::vector<int> xs = samplePositions(dib.width()), ys = samplePositions(dib.height());
        std::uint32_t sum = 0;
        for (int y : ys)
            for (int x : xs)
                sum += std::uint32_t(dib.pixel(x, y));
        const Dib again = readBmp(writeBmp(dib));
        if (again.width() != dib.width() || again.height() != dib.height() || again.bpp() != dib.bpp())
            std::abort();
        for (int y : ys)
            for (int x : xs)
                if (again.pixel(x, y) != dib.pixel(x, y))
                    std::abort();
        // Writing pixels back exercises the nearest-colour and mask paths.
        Dib copy = dib;
        for (int y : ys)
            for (int x : xs)
                copy.setPixel(x, y, copy.pixel(x, y) ^ std::int32_t(sum & 0x010101));
    } catch (const Exception&) {
    }
    return 0;
}
