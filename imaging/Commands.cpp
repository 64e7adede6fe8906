#include "imaging/Commands.h"

#include "imaging/Grayscale.h"
#include "platform/graphics/QtImage.h"
#include "platform/graphics/TBitmap.h"
#include "platform/graphics/TCanvas.h"
#include "platform/graphics/TIcon.h"

#include <cstdint>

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

void GrayscaleInPlaceCommand(TBitmap* bitmap, int brightness)
{
    GrayScale(bitmap, nullptr, brightnessOffset(brightness));
}

void CopyAtSizeCommand(TGraphic* source, TBitmap* target, int width, int height)
{
    auto* bitmap = dynamic_cast<TBitmap*>(source);
    if (!source || source->Empty() || (bitmap && (width == bitmap->Width() && height == bitmap->Height()))) {
        CopyCommand(source, target);
        return;
    }
    target->Assign(nullptr);
    if (bitmap) {
        const QImage scaled =
            toQImage(bitmap->Image()).scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        target->SetImage(fromQImage(scaled));
        return;
    }
    target->SetHeight(height);
    target->SetWidth(width);
    TCanvas* canvas = target->Canvas();
    canvas->Brush()->SetColor(clPurple);
    canvas->FillRect(canvas->ClipRect());
    if (auto* icon = dynamic_cast<TIcon*>(source))
        icon->DrawSized(canvas, Rect(0, 0, width, height));
    else
        canvas->StretchDraw(Rect(0, 0, width, height), source);
}
