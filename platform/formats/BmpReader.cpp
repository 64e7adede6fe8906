#include "platform/formats/BmpReader.h"

#include "platform/base/ByteReader.h"
#include "platform/base/Exceptions.h"
#include "platform/base/Messages.h"
#include "platform/formats/DibReader.h"

#include <optional>
#include <string>

namespace {

constexpr std::size_t fileHeaderSize = 14;

} // namespace

Dib readBmp(std::span<const std::uint8_t> file)
{
    if (file.empty())
        return Dib{};

    ByteReader in(file);
    const auto magic = in.readU16();
    in.readU32(); // file size: often wrong, never needed
    in.readU32(); // reserved
    const std::uint32_t offBits = in.readU32();
    if (magic != 0x4D42) // "BM"
        throw EInvalidGraphic(std::string(msg::bitmapNotValid));

    // The bitmap counts its offsets from its own header; an offset into the file header is no
    // offset of the bits at all.
    std::optional<std::uint64_t> bitsOffset;
    if (offBits >= fileHeaderSize)
        bitsOffset = offBits - fileHeaderSize;
    return readPackedDib(file.subspan(fileHeaderSize), DibSource::File, bitsOffset);
}
