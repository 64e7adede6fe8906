// Reads arbitrary bytes as an .ico file and draws it into a small bitmap, the way Copy does; every
// bitmap entry of the file is decoded as well, not only the one drawing chooses.
#include "platform/base/Exceptions.h"
#include "platform/formats/IcoReader.h"
#include "platform/graphics/TBitmap.h"
#include "platform/graphics/TCanvas.h"
#include "platform/graphics/TIcon.h"

#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> bytes(data, size);
    try {
        TIcon icon;
        icon.LoadFromBytes(bytes);
        TBitmap bitmap;
        bitmap.SetWidth(TIcon::standardSize);
        bitmap.SetHeight(TIcon::standardSize);
        bitmap.Canvas()->Brush()->SetColor(clPurple);
        bitmap.Canvas()->FillRect(Rect(0, 0, TIcon::standardSize, TIcon::standardSize));
        bitmap.Canvas()->Draw(0, 0, &icon);
        // The second drawing takes the decoded image kept by the first.
        bitmap.Canvas()->Draw(1, 1, &icon);
    } catch (const Exception&) {
    }
    try {
        for (const auto& candidate : icoCandidates(bytes))
            if (candidate.format == IcoEntryFormat::Dib)
                decodeIcoDib(candidate.data);
    } catch (const Exception&) {
    }
    return 0;
}
