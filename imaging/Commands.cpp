#include "imaging/Commands.h"

#include "imaging/Grayscale.h"
#include "platform/graphics/TBitmap.h"

#include <cstdint>

namespace {

std::int8_t brightnessOffset(int brightness)
{
    return static_cast<std::int8_t>(static_cast<std::uint8_t>(brightness & 0xFF));
}

} // namespace

void CopyCommand(TGraphic* source, TBitmap* target)
{
    target->Assign(nullptr);
    CopyToBitmap(source, target, clPurple);
}

void MaskCopiedBitmap(TBitmap* copy)
{
    // Read before the mask replaces the pixels it comes from.
    const TColor transparent = copy->TransparentColor();
    copy->Mask(transparent);
}

void MaskCommand(TGraphic* source, TBitmap* target)
{
    CopyCommand(source, target);
    MaskCopiedBitmap(target);
}

void GrayscaleCommand(TGraphic* source, TBitmap* target, int brightness)
{
    GrayScale(source, target, brightnessOffset(brightness));
}
