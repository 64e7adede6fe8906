#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

enum class MetafileKind {
    Enhanced,
    Placeable,
    // A Windows metafile without the placeable header, read only where viewers' rules allow:
    // its box comes from its own window origin and extent records.
    Plain,
};

// What loading learns from a metafile's first bytes: its kind, where its records lie and its
// size in screen pixels.
struct MetafileHeader {
    MetafileKind kind = MetafileKind::Enhanced;
    // Bytes of the metafile proper: the EMF's recorded total size, or the whole WMF file.
    std::size_t size = 0;
    // Where the records begin: 0 for an EMF (its header is a record), 22 for a placeable WMF,
    // 0 for a plain WMF (the header the records follow).
    std::size_t recordsOffset = 0;
    int width = 0;  // screen pixels
    int height = 0;

    // EMF: the frame in 0.01 mm and the reference device in pixels and millimetres.
    std::int32_t frameLeft = 0, frameTop = 0, frameRight = 0, frameBottom = 0;
    std::int32_t deviceWidth = 0, deviceHeight = 0;
    std::int32_t deviceMillimetersWidth = 0, deviceMillimetersHeight = 0;

    // Placeable WMF: the bounding box in its own units and those units per inch. Plain WMF: the
    // window its records set, in units of its mapping mode (96 per inch where that says none).
    std::int16_t boxLeft = 0, boxTop = 0, boxRight = 0, boxBottom = 0;
    int unitsPerInch = 96;
};

// The largest picture a metafile may ask for; anything beyond is refused before drawing.
constexpr int maxMetafileSide = 16384;
constexpr std::int64_t maxMetafilePixels = 160'000'000;

constexpr std::uint32_t placeableKey = 0x9AC6CDD7;
constexpr std::uint32_t emfSignature = 0x464D4520;
constexpr int screenPixelsPerInch = 96;

// Whether a Windows metafile without the placeable header is read or refused as not valid.
enum class PlainWmf { Refuse, Read };

// Classifies the bytes and checks the header. EReadError "Stream read error" when an EMF's
// recorded size exceeds the data; EInvalidGraphic for anything that is neither a valid EMF nor
// a valid placeable WMF (nor, with PlainWmf::Read, a plain WMF whose size its records give),
// and for sizes past the limits above.
MetafileHeader readMetafileHeader(std::span<const std::uint8_t> data, PlainWmf plain = PlainWmf::Refuse);

// The same from a file's first bytes (all of them up to its first 4 KiB) and its size, for
// judging what a picture will cost before the file is read whole.
MetafileHeader readMetafileHeaderStart(std::span<const std::uint8_t> start, std::uint64_t fileSize);

// True when the bytes are classified as an EMF (longer than 100 bytes, header record type 1,
// the " EMF" signature at byte 40); everything else is read as a placeable WMF.
bool looksLikeEmf(std::span<const std::uint8_t> data);

// True when the bytes start with a Windows metafile's own header, with no placeable header
// before it: memory or disk type, a header of 9 words, version 1 or 3.
bool looksLikePlainWmf(std::span<const std::uint8_t> data);
