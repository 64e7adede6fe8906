#include "imaging/pixels/GrayPixels.h"

#include "platform/formats/DibTransparency.h"

#include <array>
#include <cstring>

namespace {

// The gray level of every sum of red, green and blue, with the offset and the clamp applied:
// GrayColor for a whole row costs one addition and one lookup per pixel.
using LevelTable = std::array<std::uint8_t, 766>;

LevelTable levelsOf(std::int8_t brightness)
{
    LevelTable levels{};
    for (unsigned sum = 0; sum < levels.size(); ++sum)
        levels[sum] = std::uint8_t(redOf(GrayColor(rgbColor(sum / 3, sum / 3, sum / 3), brightness)));
    return levels;
}

} // namespace

void grayRows(const Dib& in, Dib& out, std::uint32_t key, std::int8_t brightness)
{
    const LevelTable levels = levelsOf(brightness);
    const int width = in.width();
    const std::size_t stride = in.stride();
    if (isBgr32(in)) {
        const std::uint32_t bgrKey = ((key & 0xFF) << 16) | (key & 0xFF00) | (key >> 16);
        for (int y = 0; y < in.height(); ++y) {
            const std::uint8_t* source = in.row(y);
            std::uint8_t* target = out.row(y);
            for (int x = 0; x < width; ++x) {
                std::uint32_t value;
                std::memcpy(&value, source + 4 * std::size_t(x), 4);
                if ((value & 0xFFFFFFu) != bgrKey) {
                    // The fourth byte stays as it was.
                    const unsigned sum = (value & 0xFF) + ((value >> 8) & 0xFF) + ((value >> 16) & 0xFF);
                    value = (value & 0xFF000000u) | std::uint32_t(levels[sum]) * 0x010101u;
                }
                std::memcpy(target + 4 * std::size_t(x), &value, 4);
            }
        }
        return;
    }
    if (in.bpp() == 24) {
        const std::size_t used = 3 * std::size_t(width);
        for (int y = 0; y < in.height(); ++y) {
            const std::uint8_t* source = in.row(y);
            std::uint8_t* target = out.row(y);
            for (std::size_t i = 0; i < used; i += 3) {
                const std::uint8_t blue = source[i], green = source[i + 1], red = source[i + 2];
                if ((std::uint32_t(red) | std::uint32_t(green) << 8 | std::uint32_t(blue) << 16) == key) {
                    target[i] = blue;
                    target[i + 1] = green;
                    target[i + 2] = red;
                } else {
                    const std::uint8_t level = levels[unsigned(blue) + green + red];
                    target[i] = target[i + 1] = target[i + 2] = level;
                }
            }
            if (source != target)
                std::memcpy(target + used, source + used, stride - used);
        }
        return;
    }

    // Indexed: what each table entry becomes, worked out once; the pixels are then looked up.
    std::array<std::uint8_t, 256> indexOf{};
    const auto& table = in.colorTable();
    for (std::size_t i = 0; i < table.size(); ++i) {
        const TColor color = Dib::colorOf(table[i]);
        indexOf[i] = static_cast<std::uint32_t>(color) == key
                         ? std::uint8_t(i)
                         : std::uint8_t(out.nearestIndex(GrayColor(color, brightness)));
    }
    for (int y = 0; y < in.height(); ++y) {
        const std::uint8_t* source = in.row(y);
        std::uint8_t* target = out.row(y);
        if (source != target)
            std::memcpy(target, source, stride);
        if (in.bpp() == 8) {
            for (int x = 0; x < width; ++x)
                target[x] = indexOf[target[x]];
            continue;
        }
        // 1 and 4 bpp: the bits past the last pixel stay as they were.
        const unsigned depth = unsigned(in.bpp());
        const unsigned mask = (1u << depth) - 1;
        for (int x = 0; x < width; ++x) {
            const unsigned bit = depth * unsigned(x);
            const unsigned shift = 8 - depth - (bit & 7);
            std::uint8_t& b = target[bit >> 3];
            const unsigned index = indexOf[(b >> shift) & mask];
            b = std::uint8_t((b & ~(mask << shift)) | (index << shift));
        }
    }
}

bool grayedByRows(const Dib& dib)
{
    return dib.bpp() == 24 || dib.bpp() <= 8 || isBgr32(dib);
}

void grayInPlace(Dib& dib, std::uint32_t key, std::int8_t brightness)
{
    if (grayedByRows(dib)) {
        grayRows(dib, dib, key, brightness);
        return;
    }
    // 16 bpp and unusual masks: pixel by pixel, each stored as the masks allow.
    for (int y = 0; y < dib.height(); ++y)
        for (int x = 0; x < dib.width(); ++x)
            if (const TColor color = dib.pixel(x, y); static_cast<std::uint32_t>(color) != key)
                dib.setPixel(x, y, GrayColor(color, brightness));
}
