#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// Reading of icon files: the header, the directory, the choice of one entry and the mask of
// device-independent bitmap entries, whose colours the bitmap reader decodes. PNG entries are only
// recognised; their bytes go to an image reader one layer up.

enum class IcoType : std::uint16_t { Empty = 0, Icon = 1 };

struct IcoHeader {
    IcoType type = IcoType::Icon;
    int count = 0;
};

// One directory entry as the file states it.
struct IcoDirectoryEntry {
    int width = 0;               // 1..256; a width byte of 0 means 256
    int height = 0;
    int colorCount = 0;
    int planes = 0;
    int bitCount = 0;
    std::uint32_t bytesInRes = 0;
    std::uint32_t imageOffset = 0;
};

enum class IcoEntryFormat { Dib, Png };

// An entry whose bytes lie in the file and whose own header was read and accepted. The size and
// depth come from the image's header, not from the directory, which is often wrong.
struct IcoCandidate {
    std::size_t index = 0;       // position in the directory
    IcoEntryFormat format = IcoEntryFormat::Dib;
    int width = 0;
    int height = 0;
    int bpp = 0;
    std::span<const std::uint8_t> data; // the entry's bytes, clamped to the end of the file
};

enum class IcoBlend {
    Mask,  // the background is ANDed with the mask, then the colour is XORed in
    Alpha, // the colour is blended over the background by its alpha
};

// A decoded icon image, rows top-down.
struct IcoImage {
    int width = 0;
    int height = 0;
    IcoBlend blend = IcoBlend::Mask;
    std::vector<std::uint32_t> pixels;  // 0xAARRGGBB; with IcoBlend::Mask the alpha is 0xFF
    std::vector<std::uint8_t> andMask;  // the file's mask, one byte per pixel, 1 keeps the background
};

// The largest width or height of an entry we decode; real icons stop at 256.
inline constexpr int icoMaxDimension = 1024;

// The 6-byte header: EReadError when the data is shorter, EInvalidGraphic "Icon image is not
// valid" when the type word is neither 0 nor 1.
IcoHeader readIcoHeader(std::span<const std::uint8_t> file);

// The directory after the header; EInvalidGraphic when it runs past the end of the file.
std::vector<IcoDirectoryEntry> readIcoDirectory(std::span<const std::uint8_t> file);

// The entries of the file that can be decoded, in directory order. An entry starting inside the
// directory or past the end of the file, an empty one, one whose image header is unreadable, of
// an unsupported kind or too large, or a PNG with a chunk running past its end, is left out.
std::vector<IcoCandidate> icoCandidates(std::span<const std::uint8_t> file);

// The candidate best suited to a target of targetWidth x targetHeight: an exact match of the
// highest depth first, else the smallest larger one, else the largest; the earlier entry wins
// a tie. Nothing when there are no candidates.
std::optional<std::size_t> chooseIcoCandidate(const std::vector<IcoCandidate>& candidates,
                                              int targetWidth, int targetHeight);

// Decodes a device-independent bitmap entry through the bitmap reader (DibSource::Icon: the
// height doubled for the AND mask, rows bottom-up, uncompressed). A 32-bit entry with any non-zero
// alpha is blended by alpha and its mask ignored. Colour rows or mask rows that the entry does not
// hold read black and opaque. EInvalidGraphic "Icon image is not valid" when the header fails its
// checks.
IcoImage decodeIcoDib(std::span<const std::uint8_t> entry);

// True when the entry starts with the PNG signature.
bool isPngEntry(std::span<const std::uint8_t> entry);
