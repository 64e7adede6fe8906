#pragma once

#include "platform/controls/TCustomImageList.h"
#include "platform/controls/TImageList.h"

// An image list holding gray copies, 20 levels lighter, of the images of another image list,
// its source. It is built when the source is set, and only then: after changing the source,
// set it again. Transparent parts of the source images stay transparent.
class TGSImageList : public TCustomImageList {
public:
    explicit TGSImageList(TComponent* Owner);
    ~TGSImageList() override;

    const char* ClassName() const override { return "TGSImageList"; }

    TImageList* ImageList() const { return FImageList; }
    // Takes over the source's settings and rebuilds the gray images; null empties the list and
    // keeps its size and settings. Setting the same source again rebuilds it.
    virtual void SetImageList(TImageList* Value);

    // Replaces the images by gray copies of the source's current images, at the list's own
    // size. Without a source it does nothing. If a step fails, the images added so far stay.
    void Refresh();

protected:
    // The source is not owned; when it is destroyed the list forgets it and keeps its images.
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    TImageList* FImageList = nullptr;
};

namespace GSImageLists {

// Offers TGSImageList to a form designer on the palette page "Reusable Objects".
void Register();

} // namespace GSImageLists
