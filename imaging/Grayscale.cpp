#include "imaging/Grayscale.h"

#include "imaging/pixels/GrayPixels.h"
#include "platform/graphics/TBitmap.h"
#include "platform/graphics/TCanvas.h"
#include "platform/graphics/TGraphic.h"

#include <memory>

namespace {

// Grays the bitmap's pixels where they lie (a shared image is copied first), pixels of its
// transparent colour spared; its OnChange fires once.
void grayOwnPixels(TBitmap& bitmap, std::int8_t brightness)
{
    if (bitmap.Empty()) {
        bitmap.Modified();
        return;
    }
    // Read before any pixel changes: by default it is the bottom-left pixel.
    const std::uint32_t key = transparentKey(bitmap.TransparentColor());
    grayInPlace(bitmap.MutableImage(), key, brightness);
    bitmap.Modified();
}

} // namespace

void CopyToBitmap(TGraphic* picture, TBitmap* bitmap, TColor background)
{
    auto* source = dynamic_cast<TBitmap*>(picture);
    if (!picture || !bitmap)
        return;
    if (source) {
        bitmap->Assign(source);
        return;
    }
    bitmap->SetHeight(picture->Height());
    bitmap->SetWidth(picture->Width());
    TCanvas* canvas = bitmap->Canvas();
    canvas->Brush()->SetColor(background);
    canvas->FillRect(canvas->ClipRect());
    canvas->Draw(0, 0, picture);
}

void GrayScale(TGraphic* picture, TBitmap* destination, std::int8_t brightness)
{
    auto* source = dynamic_cast<TBitmap*>(picture);
    if (!picture || (!source && !destination))
        return;
    if (!destination) {
        // The bitmap's own pixels turn gray where they lie, copied first only when shared: no
        // second picture's worth of fresh memory.
        grayOwnPixels(*source, brightness);
        return;
    }

    auto work = std::make_unique<TBitmap>();
    CopyToBitmap(picture, work.get(), clPurple);
    const Dib& image = work->Image();
    if (source && !work->Empty() && grayedByRows(image)) {
        // The work bitmap shares the picture's pixels: the gray rows go straight into new ones
        // rather than into a copy of the old.
        const std::uint32_t key = transparentKey(work->TransparentColor());
        Dib gray = image.blankLike(image.width(), image.height());
        grayRows(image, gray, key, brightness);
        work->SetImage(std::move(gray));
    } else {
        grayOwnPixels(*work, brightness);
    }
    destination->Assign(work.get());
}
