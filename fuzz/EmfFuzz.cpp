// Reads arbitrary bytes as a .emf file and draws the metafile over purple into a bitmap of at
// most 256 x 256 pixels, the way Copy does for small pictures. An EMF's recorded size is cut to
// the input's, so mutations reach the records instead of stopping at "Stream read error".
#include "platform/base/Exceptions.h"
#include "platform/formats/MetafileHeader.h"
#include "platform/graphics/TBitmap.h"
#include "platform/graphics/TCanvas.h"
#include "platform/graphics/TMetafile.h"

#include <QGuiApplication>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // Text needs the font database of a GUI application; no display is used.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QGuiApplication app(*argc, *argv);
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
    try {
        TMetafile metafile;
        metafile.LoadFromBytes(bytes);
        const int width = std::clamp(metafile.Width(), 1, 256);
        const int height = std::clamp(metafile.Height(), 1, 256);
        TBitmap bitmap;
        bitmap.SetWidth(width);
        bitmap.SetHeight(height);
        bitmap.Canvas()->Brush()->SetColor(clPurple);
        bitmap.Canvas()->FillRect(Rect(0, 0, width, height));
        bitmap.Canvas()->StretchDraw(Rect(0, 0, width, height), &metafile);
    } catch (const Exception&) {
    }
    return 0;
}
