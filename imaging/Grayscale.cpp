#include "imaging/Grayscale.h"

#include "platform/graphics/TBitmap.h"
#include "platform/graphics/TCanvas.h"
#include "platform/graphics/TGraphic.h"

#include <memory>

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

    // Declared in this order so that the work bitmap is released first, then the mask.
    std::unique_ptr<TBitmap> mask;
    std::unique_ptr<TBitmap> work;
    work = std::make_unique<TBitmap>();
    mask = std::make_unique<TBitmap>();

    CopyToBitmap(picture, work.get(), clPurple);
    mask->Assign(work.get());
    const TColor transparent = work->TransparentColor();
    mask->Mask(transparent);

    TCanvas* workCanvas = work->Canvas();
    TCanvas* maskCanvas = mask->Canvas();
    for (int y = 0; y < workCanvas->ClipRect().Bottom; ++y)
        for (int x = 0; x < workCanvas->ClipRect().Right; ++x)
            if (maskCanvas->Pixels(x, y) == 0)
                workCanvas->SetPixels(x, y, GrayColor(workCanvas->Pixels(x, y), brightness));

    if (destination)
        destination->Assign(work.get());
    else
        source->Assign(work.get());
}
