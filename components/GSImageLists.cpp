#include "components/GSImageLists.h"

#include "imaging/Grayscale.h"
#include "platform/base/Registration.h"
#include "platform/graphics/TBitmap.h"
#include "platform/graphics/TCanvas.h"

#include <memory>

namespace {

constexpr int grayBrightness = 20;

} // namespace

TGSImageList::TGSImageList(TComponent* Owner) : TCustomImageList(Owner) {}

TGSImageList::~TGSImageList() = default;

void TGSImageList::SetImageList(TImageList* Value)
{
    if (FImageList && FImageList != Value)
        FImageList->RemoveFreeNotification(this);
    FImageList = Value;
    if (!FImageList) {
        Clear();
        return;
    }
    FImageList->FreeNotification(this);
    Assign(FImageList);
    Refresh();
}

void TGSImageList::Refresh()
{
    if (!FImageList)
        return;
    Clear();
    // One scratch bitmap over purple serves every image; purple marks what the source leaves
    // transparent and comes through the gray conversion untouched.
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetHeight(FImageList->Height());
    bitmap->SetWidth(FImageList->Width());
    bitmap->SetTransparentColor(clPurple);
    for (int i = 0; i < FImageList->Count(); ++i) {
        TCanvas* canvas = bitmap->Canvas();
        canvas->Brush()->SetColor(bitmap->TransparentColor());
        canvas->FillRect(canvas->ClipRect());
        FImageList->GetBitmap(i, bitmap.get());
        GrayScale(bitmap.get(), nullptr, grayBrightness);
        AddMasked(bitmap.get(), bitmap->TransparentColor());
    }
}

void TGSImageList::Notification(TComponent* AComponent, TOperation Operation)
{
    TCustomImageList::Notification(AComponent, Operation);
    if (Operation == TOperation::opRemove && AComponent == FImageList)
        FImageList = nullptr;
}

namespace GSImageLists {

void Register()
{
    RegisterComponents("Reusable Objects", {componentClass<TGSImageList>("TGSImageList")});
}

} // namespace GSImageLists
